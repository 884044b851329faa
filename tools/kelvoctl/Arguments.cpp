/*
 * Turns kelvoctl's command-line words into a Parsed value: the request document to send, how to
 * show the reply, and for actions and settings a SettingCheck that names a poll request and the
 * values expected back. Parse strips the global flags (help, version, --json, --keys) from any
 * position and passes the remaining words to ParseCommand. ParseCommand dispatches on the first
 * word to the per-command parsers. These check word counts, number ranges and time forms before
 * building requests through RequestBuilder. Every failure comes back as a Parsed with `ok` unset
 * and a message for the user.
 */
#include "tools/kelvoctl/Arguments.h"

#include <pugixml.hpp>

#include <charconv>
#include <optional>

#include "protocol/RequestBuilder.h"
#include "utility/Ipc.h"

namespace veltrix::kelvo::ctl {

using protocol::RequestBuilder;

namespace {

using Parsed = Arguments::Parsed;
using Show = Arguments::Show;

// Only the message is set; `ok` keeps its default, so callers can tell this apart from Request's
// result.
Parsed Error(std::string message) {
  Parsed parsed;
  parsed.error = std::move(message);
  return parsed;
}

// A successful parse that sends `request` and shows the reply as `show`.
Parsed Request(Show show, std::string request) {
  Parsed parsed;
  parsed.ok = true;
  parsed.show = show;
  parsed.request = std::move(request);
  return parsed;
}

// A push whose outcome is read back with `check`.
Parsed Push(std::string request, SettingCheck check) {
  // A push carries both the request that changes something and the check that reads the result
  // back.
  Parsed parsed = Request(Show::kPush, std::move(request));
  parsed.check = std::move(check);
  return parsed;
}

// Built once and shared by every runtime setting (runtime) and every alarm and sound setting
// (notification) as the poll that reads the change back.
const std::string kPollRuntime = RequestBuilder::Poll({{protocol::element::kRuntime}});
const std::string kPollNotification = RequestBuilder::PollNotification();

// A whole decimal number in [low, high], nothing else.
std::optional<long> Number(const std::string& text, long low, long high) {
  // from_chars accepts a leading '-' but not '+' or spaces, and `ptr != end` rejects trailing
  // text. So "5x" fails, "-1" parses but falls outside any range used here, and a value too large
  // for long sets `ec` and fails.
  long value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end || value < low || value > high) return std::nullopt;
  return value;
}

// "18", "18:00" or "8:00": a whole hour 0..23 (the service keeps hours only).
std::optional<int> Hour(const std::string& text) {
  // Without a colon the whole text is the hour. With one, the minutes must be exactly "00", so
  // "18:30" is refused. ":00" leaves an empty hour, which Number rejects.
  std::size_t colon = text.find(':');
  std::string hour = text.substr(0, colon);
  // Checked before Number so that "008" is refused even though its value is in range.
  if (hour.size() > 2) return std::nullopt;
  if (colon != std::string::npos && text.substr(colon + 1) != "00") return std::nullopt;
  auto value = Number(hour, 0, 23);
  if (!value) return std::nullopt;
  return static_cast<int>(*value);
}

std::optional<bool> OnOff(const std::string& text) {
  if (text == "on") return true;
  if (text == "off") return false;
  return std::nullopt;
}

Parsed ParseRuntime(const std::vector<std::string>& args) {
  // "runtime" alone only shows the current runtime settings.
  if (args.size() == 1) return Request(Show::kRuntime, kPollRuntime);
  // At most a method and one value may follow.
  if (args.size() > 3) return Error("runtime: expected 'preserve [1-5]', 'keep-run [5-8]' or 'hibernate on|off'");
  const std::string& what = args[1];
  if (what == "hibernate") {
    // Hibernate needs exactly one on/off word; a missing word and a wrong word give the same
    // error.
    auto on = args.size() == 3 ? OnOff(args[2]) : std::nullopt;
    if (!on) return Error("runtime hibernate: expected 'on' or 'off'");
    // The check expects the enable flag to read back as the chosen yes/no word. The second list
    // names two more values, which carry no expected word.
    return Push(
        RequestBuilder::PushHibernate(*on),
        SettingCheck(kPollRuntime, {{"Hibernate at shutdown", "runtime/hibernate/enable", protocol::YesNoWord(*on)}},
                     {{"Hibernation possible now", "runtime/hibernate/allowed"},
                      {"Action at shutdown", "runtime/hibernate/action"}}));
  }
  bool preserve = what == "preserve";
  // "keep_run" is accepted as a spelling of keep-run.
  if (!preserve && what != "keep-run" && what != "keep_run")
    return Error("runtime: unknown method '" + what + "' (expected preserve, keep-run or hibernate)");
  // -1 means no minutes were given. The push is then built with -1 and only the method is checked.
  long minutes = -1;
  if (args.size() == 3) {
    // The ranges differ by method: preserve takes 1 to 5 minutes, keep-run 5 to 8.
    auto value = preserve ? Number(args[2], 1, 5) : Number(args[2], 5, 8);
    if (!value) return Error(preserve ? "runtime preserve: minutes must be 1 to 5" : "runtime keep-run: minutes must be 5 to 8");
    minutes = *value;
  }
  const auto method = preserve ? RequestBuilder::RuntimeMethod::kPreserve : RequestBuilder::RuntimeMethod::kKeepRun;
  const char* word = protocol::Word(method);
  std::vector<SettingCheck::Expectation> expected{{"Runtime method", "runtime/method", word}};
  // The minutes are read back from a path named after the method's word, "runtime/time/" followed
  // by it.
  if (minutes >= 0) expected.push_back({"Minutes", std::string("runtime/time/") + word, std::to_string(minutes)});
  return Push(RequestBuilder::PushRuntimeMethod(method, static_cast<int>(minutes)),
              SettingCheck(kPollRuntime, std::move(expected)));
}

Parsed ParseAlarm(const std::vector<std::string>& args) {
  // Both on and off share one branch; `on` picks the word to match and the alarm type to send.
  for (bool on : {true, false}) {
    if (args.size() == 2 && args[1] == (on ? "on" : "off")) {
      const auto type = on ? RequestBuilder::AlarmType::kOn : RequestBuilder::AlarmType::kOff;
      return Push(RequestBuilder::PushAlarm(type),
                  SettingCheck(kPollNotification, {{"Alarm", "notification/alarm@type", protocol::Word(type)}}));
    }
  }
  if (args.size() == 3 && args[1] == "quiet") {
    const std::string& period = args[2];
    // Split at the first dash, so "18-8" gives 18 and 8, and "18:00-08:00" gives "18:00" and
    // "08:00". FROM may be above TO, as in 18-8.
    std::size_t dash = period.find('-');
    auto from = dash == std::string::npos ? std::nullopt : Hour(period.substr(0, dash));
    auto to = dash == std::string::npos ? std::nullopt : Hour(period.substr(dash + 1));
    if (!from || !to) return Error("alarm quiet: expected FROM-TO in whole hours 0 to 23, e.g. 18-8 or 18:00-08:00");
    // After a quiet period the alarm must read back as AlarmType::kOffSome, with the period flag
    // set and both hours matching.
    return Push(RequestBuilder::PushAlarmQuietPeriod(*from, *to),
                SettingCheck(kPollNotification,
                             {{"Alarm", "notification/alarm@type", protocol::Word(protocol::AlarmType::kOffSome)},
                              {"Quiet period", "notification/alarm/period", protocol::YesNoWord(true)},
                              {"Quiet from (hour)", "notification/alarm/from", std::to_string(*from)},
                              {"Quiet to (hour)", "notification/alarm/to", std::to_string(*to)}}));
  }
  return Error("alarm: expected 'on', 'off' or 'quiet FROM-TO'");
}

// "sunday" .. "saturday" or "sun" .. "sat", in any case; -1 otherwise.
int WeekdayIndex(const std::string& text) {
  std::string lower;
  // Lowercases ASCII letters only; other bytes are compared as they are.
  for (char c : text) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  for (int day = 0; day < 7; ++day) {
    std::string name = RequestBuilder::WeekdayName(day);
    // Each day matches its full name or its first three letters, as returned by
    // RequestBuilder::WeekdayName.
    if (lower == name || lower == name.substr(0, 3)) return day;
  }
  return -1;
}

// "HH:MM" (or "H:MM"), 00:00 to 23:59.
std::optional<ScheduleEdit::Time> TimeOfDay(const std::string& text) {
  std::size_t colon = text.find(':');
  // The colon must come at index 1 or 2, with exactly two characters after it. So "8:05" passes,
  // while "08:5", ":30" and "123:00" fail before any number is read.
  if (colon == std::string::npos || colon == 0 || colon > 2 || text.size() != colon + 3) return std::nullopt;
  // Number then refuses non-digits and out-of-range parts, e.g. "24:00" or "12:60".
  auto hour = Number(text.substr(0, colon), 0, 23);
  auto minute = Number(text.substr(colon + 1), 0, 59);
  if (!hour || !minute) return std::nullopt;
  return ScheduleEdit::Time{static_cast<int>(*hour), static_cast<int>(*minute)};
}

Parsed ParseSchedule(const std::vector<std::string>& args) {
  // With no further words, or only --recent, the schedule is just shown.
  if (args.size() == 1) return Request(Show::kSchedules, RequestBuilder::PollSchedules(false));
  if (args.size() == 2 && args[1] == "--recent") return Request(Show::kSchedules, RequestBuilder::PollSchedules(true));
  const std::string& what = args[1];
  if (what != "set" && what != "clear")
    return Error("schedule: expected '--recent', 'set DAY off HH:MM [on HH:MM]' or 'clear DAY'");
  if (args.size() < 3) return Error("schedule " + what + ": expected a DAY (sunday to saturday, or sun to sat)");
  int day = WeekdayIndex(args[2]);
  if (day < 0) return Error("schedule " + what + ": unknown day '" + args[2] + "' (expected sunday to saturday, or sun to sat)");
  // Both edits are sent as a plain schedule poll, and the edit itself travels in `schedule_edit`;
  // the day is checked before set and clear are told apart.
  Parsed parsed = Request(Show::kScheduleEdit, RequestBuilder::PollSchedules(false));
  if (what == "clear") {
    if (args.size() != 3) return Error("schedule clear: expected only a DAY");
    parsed.schedule_edit = ScheduleEdit::Clear(day);
    return parsed;
  }
  // Accepts exactly "set DAY off HH:MM" (5 words) or the same followed by "on HH:MM" (7 words).
  if ((args.size() != 5 && args.size() != 7) || args[3] != "off" || (args.size() == 7 && args[5] != "on"))
    return Error("schedule set: expected 'set DAY off HH:MM [on HH:MM]'");
  auto off = TimeOfDay(args[4]);
  if (!off) return Error("schedule set: off time '" + args[4] + "' is not a time from 00:00 to 23:59");
  std::optional<ScheduleEdit::Time> on;
  if (args.size() == 7) {
    on = TimeOfDay(args[6]);
    if (!on) return Error("schedule set: on time '" + args[6] + "' is not a time from 00:00 to 23:59");
  }
  parsed.schedule_edit = ScheduleEdit::Set(day, *off, on);
  return parsed;
}

Parsed ParseTransfer(const std::vector<std::string>& args) {
  // Exactly two voltages. Each must be 1 to 999 and LOW strictly below HIGH, so equal values are
  // refused.
  if (args.size() != 3) return Error("transfer: expected LOW HIGH (volts)");
  auto low = Number(args[1], 1, 999);
  auto high = Number(args[2], 1, 999);
  if (!low || !high) return Error("transfer: voltages must be whole numbers from 1 to 999");
  if (*low >= *high) return Error("transfer: LOW must be below HIGH");
  // Both transfer voltages are read back from the voltage adjustment element and must equal what
  // was sent.
  return Push(RequestBuilder::PushTransferVoltages(static_cast<int>(*low), static_cast<int>(*high)),
              SettingCheck(RequestBuilder::Poll({{protocol::element::kVoltageAdjust}}),
                           {{"Low transfer voltage", "voltage_adjust/lowest", std::to_string(*low)},
                            {"High transfer voltage", "voltage_adjust/highest", std::to_string(*high)}}));
}

// A "raw" document that the service would drop without an answer; empty
// when it is well-formed.
std::string MalformedReason(const std::string& document) {
  // Parsed with pugixml's default options as UTF-8. Only well-formedness matters here, and the
  // parsed tree is discarded.
  pugi::xml_document parsed;
  pugi::xml_parse_result result =
      parsed.load_buffer(document.data(), document.size(), pugi::parse_default, pugi::encoding_utf8);
  if (result) return "";
  // The reason is pugixml's description plus the byte offset where parsing failed.
  return std::string(result.description()) + " at byte " + std::to_string(result.offset);
}

// Declared ahead because Parse, defined outside this namespace, calls it.
Parsed ParseCommand(const std::vector<std::string>& args);

}  // namespace

// static
Parsed Arguments::Parse(const std::vector<std::string>& all) {
  std::vector<std::string> args;
  Form form = Form::kText;
  for (const std::string& arg : all) {
    // Help anywhere on the line wins at once. Its Parsed is ok with no request, so words seen
    // before it are never checked.
    if (arg == "-h" || arg == "--help" || arg == "help") {
      Parsed parsed;
      parsed.ok = true;
      return parsed;
    }
    // --version also returns at once, with an empty request, ignoring the other words.
    if (arg == "--version") return Request(Show::kVersion, "");
    if (arg == "--json" || arg == "--keys") {
      Form chosen = arg == "--json" ? Form::kJson : Form::kKeys;
      // The same flag given twice is allowed; --json with --keys, in either order, is an error.
      if (form != Form::kText && form != chosen) return Error("--json and --keys exclude each other");
      form = chosen;
      continue;
    }
    args.push_back(arg);
  }
  Parsed parsed = ParseCommand(args);
  parsed.form = form;
  // The form is checked only after the command is known, because schedule set and clear print no
  // reply to format.
  if (parsed.ok && form != Form::kText && parsed.show == Show::kScheduleEdit) {
    return Error("schedule set and clear print no reply; --json and --keys do not apply");
  }
  return parsed;
}

namespace {

Parsed ParseCommand(const std::vector<std::string>& args) {
  if (args.empty()) return Error("no command given");
  const std::string& command = args[0];
  // Builds the Parsed for commands that take no words after their name.
  auto alone = [&](Show show, std::string request) {
    return args.size() == 1 ? Request(show, std::move(request)) : Error(command + ": takes no arguments");
  };
  if (command == "status") return alone(Show::kStatus, RequestBuilder::PollStatus());
  if (command == "spec") return alone(Show::kRatings, RequestBuilder::PollRatings());
  if (command == "stats") return alone(Show::kStatistics, RequestBuilder::PollStatistics());
  if (command == "schedule") return ParseSchedule(args);
  if (command == "watch") {
    Parsed parsed = Request(Show::kStatus, RequestBuilder::PollStatus());
    parsed.watch = true;
    if (args.size() == 1) return parsed;
    // --count is the only option; N may be 1 up to 1000000000. Without it the watch has no count
    // set.
    auto count = args.size() == 3 && args[1] == "--count" ? Number(args[2], 1, 1000000000) : std::nullopt;
    if (!count) return Error("watch: the only option is --count N (N at least 1)");
    parsed.count = *count;
    return parsed;
  }
  // Like `alone`, but for pushes that carry a read-back check.
  auto push_alone = [&](std::string request, SettingCheck check) {
    return args.size() == 1 ? Push(std::move(request), std::move(check)) : Error(command + ": takes no arguments");
  };
  if (command == "selftest") {
    return push_alone(RequestBuilder::PushSelftest(),
                      SettingCheck(RequestBuilder::PollSelftest(), {{"Self-test", "selftest/state", "!refuse"}}));
  }
  if (command == "mute") {
    return push_alone(
        RequestBuilder::PushAlarmMute(),
        SettingCheck(RequestBuilder::Poll({{protocol::element::kMuteUiState}}),
                     {{"Alarm", protocol::element::kMuteUiState, protocol::Word(protocol::MuteUiState::kDisable)}}));
  }
  if (command == "abort") {
    Parsed parsed =
        push_alone(RequestBuilder::PushShutdownAbort(),
                   SettingCheck(RequestBuilder::Poll({{protocol::element::kShutdown}}),
                                {{"Shutdown", "shutdown/state", protocol::Word(protocol::ShutdownState::kAbort)}}));
    // Abort is marked as needing a shutdown in progress, and its check expects the shutdown state
    // to read back as abort.
    parsed.needs_running_shutdown = true;
    return parsed;
  }
  if (command == "runtime") return ParseRuntime(args);
  if (command == "alarm") return ParseAlarm(args);
  if (command == "sound") {
    auto on = args.size() == 2 ? OnOff(args[1]) : std::nullopt;
    if (!on) return Error("sound: expected 'on' or 'off'");
    return Push(
        RequestBuilder::PushSound(*on),
        SettingCheck(kPollNotification, {{"Sound", "notification/sound",
                                          protocol::Word(*on ? protocol::OnOff::kOn : protocol::OnOff::kOff)}}));
  }
  if (command == "sensitivity") {
    // The command takes the service's own words.
    const auto sensitivity = args.size() == 2 ? protocol::Parse<RequestBuilder::Sensitivity>(args[1]) : std::nullopt;
    if (sensitivity) {
      return Push(
          RequestBuilder::PushSensitivity(*sensitivity),
          SettingCheck(RequestBuilder::Poll({{protocol::element::kVoltageSensitivity}}),
                       {{"Sensitivity", protocol::element::kVoltageSensitivity, protocol::Word(*sensitivity)}}));
    }
    return Error("sensitivity: expected 'low', 'medium' or 'high'");
  }
  if (command == "transfer") return ParseTransfer(args);
  if (command == "raw") {
    if (args.size() != 2 || args[1].empty()) return Error("raw: expected one DOCUMENT argument");
    // The transport adds "<pid>:" (at most 11 bytes) to every message.
    if (args[1].size() > utility::Ipc::kMaxMessage - 11) return Error("raw: the document is too long for one message");
    // The service drops such a document without an answer.
    const std::string why = MalformedReason(args[1]);
    // A malformed document is refused here, so the user gets pugixml's reason instead of waiting
    // for an answer that never comes.
    if (!why.empty()) return Error("raw: the document is not well-formed: " + why);
    // A raw document is sent exactly as given, and its reply is shown as received.
    return Request(Show::kRaw, args[1]);
  }
  // Any first word not matched above is unknown, including a word that starts with '-'.
  return Error("unknown command '" + command + "'");
}

}  // namespace

// static
const char* Arguments::Usage() {
  // The ranges and forms listed here are the ones the parsers check: 1-5 and 5-8 minutes, whole
  // hours, 00:00..23:59, and 1 to 999 volts.
  return "Usage: kelvoctl [--json | --keys] COMMAND [ARGUMENTS]\n"
         "Talks to the UPS service kelvod.\n"
         "\n"
         "Reading:\n"
         "  status                      current UPS status, shutdown state and last self-test\n"
         "  watch [--count N]           status, refreshed every second\n"
         "  spec                        UPS ratings and capabilities\n"
         "  stats                       power problem statistics\n"
         "  schedule [--recent]         weekly schedule (or the next due events)\n"
         "  runtime                     when the computer goes down, and how\n"
         "Actions:\n"
         "  selftest                    start a battery self-test\n"
         "  mute                        mute the UPS alarm\n"
         "  abort                       abort a running shutdown\n"
         "Settings:\n"
         "  runtime preserve [MIN]      shut down MIN (1-5) minutes after a power failure\n"
         "  runtime keep-run [MIN]      shut down when MIN (5-8) minutes of runtime remain\n"
         "  runtime hibernate on|off    hibernate (on) or power off (off) at shutdown; the\n"
         "                              computer powers off when it cannot hibernate then\n"
         "  alarm on|off                UPS audible alarm\n"
         "  alarm quiet FROM-TO         alarm off between whole hours, e.g. 18:00-08:00\n"
         "  sound on|off                notification sounds\n"
         "  sensitivity low|medium|high input voltage sensitivity\n"
         "  transfer LOW HIGH           transfer voltages in volts (one of the UPS's choices)\n"
         "  schedule set DAY off HH:MM [on HH:MM]\n"
         "                              on DAY, switch off at the off time and, with 'on',\n"
         "                              on at the on time; after a switch-off the UPS comes\n"
         "                              on at the next active on time (without 'on': off only)\n"
         "  schedule clear DAY          make the row of DAY inactive, keeping its times\n"
         "                              DAY: sunday..saturday or sun..sat; HH:MM: 00:00..23:59;\n"
         "                              both print the next due events afterwards\n"
         "Other:\n"
         "  raw DOCUMENT                send a request document, print the reply as received\n"
         "  --json                      print replies as JSON\n"
         "  --keys                      print replies as 'key: value' lines\n"
         "  --version                   the program's version\n"
         "  -h, --help                  this text\n"
         "\n"
         "After an action or a setting, kelvoctl reads the value back and says whether\n"
         "it was taken.\n"
         "Each answer is awaited for up to 5 seconds: while the service reconnects to the\n"
         "UPS (after an unplug) or is starting, it holds requests for up to 3 seconds.\n"
         "Exit status: 0 on an answer (a setting or action taken), 1 when the service does\n"
         "not answer within 5 seconds, 2 on a usage error, 3 when the service refused or\n"
         "ignored the setting or action.\n";
}

}  // namespace veltrix::kelvo::ctl
