/*
 * Turns one console line into a Result: success, a message, and an Action for the caller to carry
 * out. The line is split on whitespace. Verbs that work on any device are handled first: status,
 * unplug, replug, quit, help, fault and bad-input. Report and show come next and need the replayed
 * device. Every other verb needs the UPS model and changes it at once through UpsModel setters,
 * whose false return becomes the error message.
 */
#include "upssim/CommandInterpreter.h"

#include <cstdlib>
#include <sstream>
#include <vector>

#include "upssim/HexBytes.h"

namespace veltrix::upssim {
namespace {

using Result = CommandInterpreter::Result;

Result Fail(const std::string& message) { return Result{false, message, CommandInterpreter::Action::kNone}; }

// Success gives a default Result; failure carries `message` and no action.
Result Done(bool ok, const std::string& message) { return ok ? Result{} : Fail(message); }

// A decimal integer that fits an int; none otherwise.
std::optional<int> Integer(const std::string& text) {
  // Eleven characters fit "-2147483647". The range check below also rejects -2147483648, so the
  // smallest accepted value is one above INT_MIN.
  if (text.empty() || text.size() > 11) return std::nullopt;
  char* end = nullptr;
  long value = std::strtol(text.c_str(), &end, 10);
  // A non-digit anywhere, such as "12V", leaves `end` short of the terminator and is rejected
  // rather than read as 12.
  if (end == nullptr || *end != '\0' || value < -2147483647L || value > 2147483647L) return std::nullopt;
  return static_cast<int>(value);
}

}  // namespace

std::string CommandInterpreter::Help() {
  return "commands: ac on|off; voltage V; frequency HZ; load PERCENT; battery PERCENT; runtime SECONDS; "
         "test pass|fail|quick|deep|abort|reset; alarm enable|disable|mute; sensitivity low|medium|high; "
         "transfer low|high V; capacity-limit PERCENT; runtime-limit SECONDS; shutdown SECONDS|-1; "
         "startup SECONDS|-1; output on|off; report input|feature ID HEX...; show input|feature ID; "
         "fault none|silent|refuse-features|descriptor-only; bad-input COUNT; status; unplug; replug; quit";
}

Result CommandInterpreter::Execute(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  if (words.empty()) return Fail("empty command");
  const std::string& verb = words[0];
  const std::size_t argc = words.size() - 1;
  // Index 1 is the first argument, since words[0] is the verb. Callers check argc before indexing.
  auto arg = [&words](std::size_t i) -> const std::string& { return words[i]; };

  if (verb == "status" && argc == 0) return Result{true, {}, Action::kStatus};
  if (verb == "unplug" && argc == 0) return Result{true, {}, Action::kUnplug};
  if (verb == "replug" && argc == 0) return Result{true, {}, Action::kReplug};
  if (verb == "quit" && argc == 0) return Result{true, {}, Action::kQuit};
  // Help is the one verb that ignores extra arguments.
  if (verb == "help") return Result{true, Help(), Action::kNone};
  if (verb == "fault") {
    auto mode = argc == 1 ? DeviceFault::Parse(arg(1)) : std::nullopt;
    if (!mode) return Fail("fault takes none, silent, refuse-features or descriptor-only");
    return Result{true, {}, Action::kFault, *mode};
  }
  if (verb == "bad-input") {
    auto count = argc == 1 ? Integer(arg(1)) : std::nullopt;
    if (!count || *count < 1 || *count > 1000) return Fail("bad-input takes a count from 1 to 1000");
    Result result{true, {}, Action::kBadInput};
    result.count = *count;
    return result;
  }

  if (verb == "report") {
    if (replay_ == nullptr) return Fail("report needs a replayed device (--descriptor without --model)");
    // Fewer than two arguments is refused, so arg(2) is always the ID. The hex bytes may be
    // missing.
    if (argc < 2 || (arg(1) != "input" && arg(1) != "feature")) return Fail("usage: report input|feature ID HEX...");
    auto id = Integer(arg(2));
    if (!id || *id < 0 || *id > 255) return Fail("a report ID from 0 to 255 is needed");
    std::string hex;
    // The remaining words are joined with spaces, so bytes may be typed split over several words.
    for (std::size_t i = 3; i < words.size(); ++i) hex += words[i] + ' ';
    std::string message;
    auto data = HexBytes::Parse(hex, &message);
    if (!data) return Fail(message);
    const hid::ReportType type = arg(1) == "input" ? hid::ReportType::kInput : hid::ReportType::kFeature;
    if (!replay_->StoreReport(type, static_cast<std::uint8_t>(*id), *data, &message)) return Fail(message);
    return Result{};
  }

  if (verb == "show") {
    // What a replayed report holds now, host writes included.
    if (replay_ == nullptr) return Fail("show needs a replayed device (--descriptor without --model)");
    if (argc != 2 || (arg(1) != "input" && arg(1) != "feature")) return Fail("usage: show input|feature ID");
    auto id = Integer(arg(2));
    if (!id || *id < 0 || *id > 255) return Fail("a report ID from 0 to 255 is needed");
    const hid::ReportType type = arg(1) == "input" ? hid::ReportType::kInput : hid::ReportType::kFeature;
    auto report = replay_->GetReport(type, static_cast<std::uint8_t>(*id));
    if (!report || report->empty()) return Fail("the device has no such report");
    // The first byte of a stored report is its ID and is left out of the shown data. That is why
    // an empty report is refused above.
    return Result{true, HexBytes::Format(std::vector<std::uint8_t>(report->begin() + 1, report->end())), Action::kNone};
  }

  // Every verb below needs the model; on a replayed device each one ends here.
  if (model_ == nullptr) return Fail("\"" + verb + "\" needs the UPS model; this device replays reports");
  UpsModel& m = *model_;

  if (argc == 1) {
    const std::string& a = arg(1);
    if (verb == "ac" || verb == "output") {
      if (a != "on" && a != "off") return Fail(verb + " takes on or off");
      if (verb == "ac") {
        m.SetMains(a == "on");
        return Result{};
      }
      // Mains on or off always succeeds. Switching the output can be refused by the model.
      return Done(m.SetOutput(a == "on"), "the output cannot come on without mains or battery");
    }
    if (verb == "test") {
      if (a == "pass" || a == "fail") {
        m.SetTestOutcome(a == "pass");
      } else if (a == "quick" || a == "deep") {
        m.StartTest(a == "quick" ? UpsModel::TestKind::kQuick : UpsModel::TestKind::kDeep);
      } else if (a == "abort") {
        m.AbortTest();
      } else if (a == "reset") {
        m.ResetTest();
      } else {
        return Fail("test takes pass, fail, quick, deep, abort or reset");
      }
      return Result{};
    }
    if (verb == "alarm") {
      if (a == "disable") return Done(m.SetAlarm(UpsModel::kAlarmDisabled), "");
      if (a == "enable") return Done(m.SetAlarm(UpsModel::kAlarmEnabled), "");
      if (a == "mute") return Done(m.SetAlarm(UpsModel::kAlarmMuted), "");
      return Fail("alarm takes enable, disable or mute");
    }
    if (verb == "sensitivity") {
      if (a == "low") return Done(m.SetSensitivity(0), "");
      if (a == "medium") return Done(m.SetSensitivity(1), "");
      if (a == "high") return Done(m.SetSensitivity(2), "");
      return Fail("sensitivity takes low, medium or high");
    }
    // The word is parsed before the table lookup, but a non-number is reported only for a verb the
    // table knows. Other verbs fall through to the unknown-command message.
    auto n = Integer(a);
    struct NumberCommand {
      const char* name;
      bool (UpsModel::*set)(int);
      const char* range;
    };
    // The range texts appear only in messages. Each setter decides on its own what it accepts.
    static const NumberCommand kNumbers[] = {
        {"voltage", &UpsModel::SetMainsVoltage, "0 to 300 V"},
        {"frequency", &UpsModel::SetMainsFrequency, "40 to 70 Hz"},
        {"load", &UpsModel::SetLoad, "0 to 150 %"},
        {"battery", &UpsModel::SetCharge, "0 to 100 %"},
        {"runtime", &UpsModel::SetRuntime, "1 to 604800 s, with a charged battery"},
        {"capacity-limit", &UpsModel::SetCapacityLimit, "0 to 100 %"},
        {"runtime-limit", &UpsModel::SetTimeLimit, "0 to 86400 s"},
        {"shutdown", &UpsModel::SetShutdownDelay, "-1 to 604800 s"},
        {"startup", &UpsModel::SetStartupDelay, "-1 to 604800 s"},
    };
    for (const NumberCommand& c : kNumbers) {
      if (verb != c.name) continue;
      if (!n) return Fail(verb + " needs a whole number");
      // The call goes through the member pointer to the matching UpsModel setter.
      return Done((m.*c.set)(*n), verb + " must be " + c.range);
    }
  }
  // Transfer needs two arguments, so a one-argument "transfer" skips the block above and lands
  // here, failing as unknown.
  if (verb == "transfer" && argc == 2 && (arg(1) == "low" || arg(1) == "high")) {
    auto n = Integer(arg(2));
    if (!n) return Fail("transfer needs a whole number of volts");
    if (arg(1) == "low") {
      return Done(m.SetLowTransfer(*n), "the low transfer voltage must be " + std::to_string(UpsModel::kLowTransferMin) +
                                            " to " + std::to_string(UpsModel::kLowTransferMax) + " V");
    }
    return Done(m.SetHighTransfer(*n), "the high transfer voltage must be " +
                                           std::to_string(UpsModel::kHighTransferMin) + " to " +
                                           std::to_string(UpsModel::kHighTransferMax) + " V");
  }
  // This is also reached by known verbs given the wrong number of arguments, such as "ac" with
  // none.
  return Fail("unknown command or arguments: \"" + verb + "\" (try help)");
}

}  // namespace veltrix::upssim
