/*
 * Renders a poll reply as aligned, human-readable reports: live status, runtime settings, ratings,
 * statistics and schedules. Each public method parses with Load and looks up its own section under
 * poll. When that section is missing it returns a single "not available" line, except Status,
 * which reports "not connected" instead. Labels go through Line into one padded column, and values
 * go through Text, WithUnit, Seconds, Shown or Word, which map service codes to display words and
 * show "-" for empty text. Every method returns nullopt only when Load fails.
 */
#include "tools/kelvoctl/ReplyFormatter.h"

#include <pugixml.hpp>

#include "protocol/ReplyReader.h"

#include <charconv>
#include <cstdio>
#include <utility>

namespace veltrix::kelvo::ctl {

namespace {

namespace element = protocol::element;

// The returned document owns the tree that *poll points into. Callers therefore keep it in a local
// for as long as they read nodes. *poll is written before the check, so on a wrong root it holds a
// null node.
std::optional<pugi::xml_document> Load(const std::string& reply, pugi::xml_node* poll) {
  pugi::xml_document document;
  if (!document.load_buffer(reply.data(), reply.size(), pugi::parse_default, pugi::encoding_utf8)) return std::nullopt;
  *poll = document.child(element::kPoll);
  if (!*poll) return std::nullopt;
  return std::optional<pugi::xml_document>(std::move(document));
}

// A missing element or empty text shows as "-". WithUnit tests for this dash to know that nothing
// was there.
std::string Text(pugi::xml_node node) {
  std::string text = node.child_value();
  return text.empty() ? "-" : text;
}

// Pads the label with spaces to 18 columns, so "UPS:" is followed by 14 spaces. Labels up to 31
// characters fit in head, and padding never cuts them.
void Line(std::string& out, const char* label, const std::string& value) {
  char head[32];
  std::snprintf(head, sizeof head, "%-18s", label);
  out += head;
  out += value;
  out += '\n';
}

// The whole text must be a decimal long long. Empty text, trailing characters such as "12a", a
// leading '+' or space, and overflow all give nullopt, while "-5" gives -5.
std::optional<long long> Number(pugi::xml_node node) {
  std::string text = node.child_value();
  long long value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

// "1234 s (20 min 34 s)"
std::string Seconds(pugi::xml_node node) {
  auto value = Number(node);
  if (!value) return Text(node);
  std::string text = std::to_string(*value) + " s";
  // For 1234 this adds " (20 min 34 s)" after "1234 s". Values below 60, including negatives, stay
  // as "59 s" or "-5 s". Text that is not a number was already returned as is.
  if (*value >= 60) text += " (" + std::to_string(*value / 60) + " min " + std::to_string(*value % 60) + " s)";
  return text;
}

std::string WithUnit(pugi::xml_node node, const char* unit) {
  std::string text = Text(node);
  // The unit carries its own leading space, as in " %" or " V".
  return text == "-" ? text : text + unit;
}

// The words of the main window for the values of a closed set; the
// service's word itself when it has none.
template <typename Set>
using Texts = std::pair<Set, const char*>;
template <typename Set, std::size_t N>
std::string Shown(pugi::xml_node node, const Texts<Set> (&texts)[N]) {
  // Returns the first table entry equal to the parsed value. Text that does not parse, or a value
  // the table lacks, shows as the raw text or "-".
  if (const auto value = protocol::Parse<Set>(node.child_value())) {
    for (const auto& [known, text] : texts) {
      if (known == *value) return text;
    }
  }
  return Text(node);
}

using protocol::BatterySituation;
using protocol::PowerSupplied;
using protocol::ShutdownMethod;
using protocol::ShutdownReason;
using protocol::ShutdownState;
using protocol::VoltageCondition;

const Texts<PowerSupplied> kSources[] = {{PowerSupplied::kBattery, "Battery"},
                                         {PowerSupplied::kUtility, "AC utility power"},
                                         {PowerSupplied::kNone, "None"}};
const Texts<VoltageCondition> kConditions[] = {{VoltageCondition::kNormal, "Normal"},
                                               {VoltageCondition::kZero, "Power outage"},
                                               {VoltageCondition::kUnder, "Under voltage"},
                                               {VoltageCondition::kOver, "Over voltage"},
                                               {VoltageCondition::kBoost, "Voltage boost"},
                                               {VoltageCondition::kBuck, "Voltage buck"},
                                               {VoltageCondition::kInputFrequencyFail, "Frequency failure"}};
const Texts<BatterySituation> kSituations[] = {{BatterySituation::kLost, "Not connected"},
                                               {BatterySituation::kDischarging, "Discharging"},
                                               {BatterySituation::kCharging, "Charging"},
                                               {BatterySituation::kNormal, "Fully charged"}};
// These words are lowercase because Shutdown inserts them mid-sentence, as in "(power outage)" and
// "then hibernate".
const Texts<ShutdownReason> kReasons[] = {{ShutdownReason::kBurnout, "power outage"},
                                          {ShutdownReason::kUrgent, "battery critical"},
                                          {ShutdownReason::kCommLost, "communication lost"},
                                          {ShutdownReason::kScheduleTimeout, "scheduled shutdown"}};
const Texts<ShutdownMethod> kMethods[] = {{ShutdownMethod::kHibernate, "hibernate"},
                                          {ShutdownMethod::kOff, "power off"}};

// The words of the main window for the service's codes; the code itself
// when it has none.
using Words = std::pair<const char*, const char*>;
// Exact string match on the code. Unknown codes show as the raw text or "-".
template <std::size_t N>
std::string Word(pugi::xml_node node, const Words (&words)[N]) {
  const std::string code = node.child_value();
  for (const Words& word : words) {
    if (code == word.first) return word.second;
  }
  return Text(node);
}

// Yes/no fields are compared with these protocol words. Any other text, including a missing
// element, counts as neither.
constexpr const char* kYes = protocol::Word(protocol::YesNo::kYes);
constexpr const char* kNo = protocol::Word(protocol::YesNo::kNo);

const Words kTestResults[] = {
    {"success", "passed"}, {"warning", "warning"}, {"failure", "failed"}, {"abort", "aborted"}, {"unknown", "unknown"}};

std::optional<ShutdownState> StateOf(pugi::xml_node shutdown) {
  return protocol::ReplyReader::Child<ShutdownState>(shutdown, element::kState);
}

// Warn and hold both mean a shutdown is in progress. Status uses this to hide its own "Warning in"
// countdown.
bool Running(pugi::xml_node shutdown) {
  const auto state = StateOf(shutdown);
  return state == ShutdownState::kWarn || state == ShutdownState::kHold;
}

void Shutdown(std::string& out, pugi::xml_node shutdown) {
  if (!shutdown) return;
  const auto state = StateOf(shutdown);
  const std::string then = Shown(shutdown.child(element::kMethod), kMethods);
  const std::string reason = Shown(shutdown.child(element::kReason), kReasons);
  // Only the warn state gets a second line, with the countdown from the delay element. Unknown or
  // missing states print the raw state text or "-".
  if (state == ShutdownState::kWarn) {
    Line(out, "Shutdown:", "warning, then " + then + " (" + reason + ")");
    Line(out, "Time to shutdown:", Seconds(shutdown.child(element::kDelay)));
  } else if (state == ShutdownState::kHold) {
    Line(out, "Shutdown:", "saving documents, then " + then + " (" + reason + ")");
  } else if (state == ShutdownState::kAbort) {
    Line(out, "Shutdown:", "aborted");
  } else if (state == ShutdownState::kDone) {
    Line(out, "Shutdown:", "the computer is going down");
  } else {
    Line(out, "Shutdown:", Text(shutdown.child(element::kState)));
  }
  if (pugi::xml_node failed = shutdown.child(element::kFailed)) {
    // Only a failed text that parses as hibernate says hibernate; any other text is reported as a
    // refused power-off. This line is added whatever the state.
    const bool hibernate = protocol::Parse<ShutdownMethod>(failed.child_value()) == ShutdownMethod::kHibernate;
    Line(out, "Last shutdown:",
         std::string("FAILED: the system refused to ") + (hibernate ? "hibernate" : "power off") +
             "; monitoring goes on");
  }
}

// running comes from the status element's battery_testing, so a test shows as running even without
// a selftest element.
void Selftest(std::string& out, pugi::xml_node selftest, bool running) {
  if (!selftest && !running) return;
  const std::string state = selftest.child_value("state");
  if (running || state == "process") {
    Line(out, "Self-test:", "running");
    return;
  }
  // Refused with a date gives "refused by the UPS; last on <date>: passed". Refused without a date
  // prints the refusal alone. Not refused and without a date prints "never run" for "never" and
  // "no result" when empty.
  std::string text = state == "refuse" ? "refused by the UPS" : "";
  const std::string date = selftest.child_value("date");
  if (date == "never" || date.empty()) {
    if (text.empty()) text = date == "never" ? "never run" : "no result";
  } else {
    if (!text.empty()) text += "; ";
    text += "last on " + date + ": " + Word(selftest.child("result"), kTestResults);
  }
  Line(out, "Self-test:", text);
}

}  // namespace

// static
std::optional<std::string> ReplyFormatter::Status(const std::string& reply) {
  pugi::xml_node poll;
  auto document = Load(reply, &poll);
  if (!document) return std::nullopt;
  std::string out;
  pugi::xml_node status = poll.child(element::kCurrentStatus);
  pugi::xml_node shutdown = poll.child(element::kShutdown);
  // In all three branches the self-test and shutdown lines still follow.
  if (!status) {
    Line(out, "UPS:", "not connected");
  } else if (std::string(status.child_value(element::kCommLost)) == kYes) {
    Line(out, "UPS:", "communication lost");
  } else {
    Line(out, "Power source:", Shown(status.child(element::kPowerSupplied), kSources));
    Line(out, "Condition:", Shown(status.child(element::kVoltageCondition), kConditions));
    // This gives, for example, "87 %, Fully charged, low". A missing capacity shows as "-".
    Line(out, "Battery:", WithUnit(status.child(element::kBatteryCapacity), " %") + ", " +
                              Shown(status.child(element::kBatterySituation), kSituations) +
                              (std::string(status.child_value("battery_low")) == kYes ? ", low" : ""));
    std::string runtime = Seconds(status.child(element::kRemainRuntime));
    if (std::string(status.child_value("runtime_low")) == kYes) runtime += ", low";
    Line(out, "Runtime:", runtime);
    // With load_level present the overload flag is appended. Without it, only an overload prints a
    // Load line, and with neither there is no Load line at all.
    if (status.child("load_level")) {
      std::string load = WithUnit(status.child("load_level"), " %");
      if (std::string(status.child_value(element::kOverLoad)) == kYes) load += ", OVERLOAD";
      Line(out, "Load:", load);
    } else if (std::string(status.child_value(element::kOverLoad)) == kYes) {
      Line(out, "Load:", "OVERLOAD");
    }
    Line(out, "Input voltage:", WithUnit(status.child("input_voltage"), " V"));
    Line(out, "Output voltage:", WithUnit(status.child("output_voltage"), " V"));
    // One countdown at a time: the shutdown's own while it runs (with the
    // shutdown lines), else, on battery, the time until its warning begins.
    if (!Running(shutdown) &&
        protocol::ReplyReader::Child<PowerSupplied>(status, element::kPowerSupplied) == PowerSupplied::kBattery &&
        status.child("time_to_shutdown")) {
      Line(out, "Warning in:", Seconds(status.child("time_to_shutdown")));
    }
    // Only the exact no word means the alarm may sound; a missing element reads as silent.
    Line(out, "Alarm:", std::string(status.child_value(element::kAlarmSilence)) == kNo ? "may sound" : "silent");
    if (pugi::xml_node energy = status.child("watt_hour")) {
      Line(out, "Energy:", "week " + WithUnit(energy.child("period_week"), " Wh") + ", month " +
                               WithUnit(energy.child("period_month"), " Wh") + ", year " +
                               WithUnit(energy.child("period_year"), " Wh"));
    }
  }
  // status may be a null node here; battery_testing then reads as empty, so no test counts as
  // running.
  Selftest(out, poll.child(element::kSelftest), std::string(status.child_value(element::kBatteryTesting)) == kYes);
  Shutdown(out, shutdown);
  return out;
}

// static
std::optional<std::string> ReplyFormatter::Runtime(const std::string& reply) {
  pugi::xml_node poll;
  auto document = Load(reply, &poll);
  if (!document) return std::nullopt;
  std::string out;
  pugi::xml_node runtime = poll.child(element::kRuntime);
  if (!runtime) {
    Line(out, "Runtime:", "not available");
    return out;
  }
  using protocol::RuntimeMethod;
  // Any method other than preserve, including a missing or unparsed one, takes the keep-run
  // wording. Each branch reads the time child whose element name is that method's protocol word.
  const bool preserve =
      protocol::ReplyReader::Child<RuntimeMethod>(runtime, element::kMethod) == RuntimeMethod::kPreserve;
  pugi::xml_node time = runtime.child(element::kTime);
  Line(out, "Shut down:", preserve ? WithUnit(time.child(protocol::Word(RuntimeMethod::kPreserve)), " min") +
                                         " after a power failure"
                                   : "when " + WithUnit(time.child(protocol::Word(RuntimeMethod::kKeepRun)), " min") +
                                         " of runtime remain");
  pugi::xml_node hibernate = runtime.child(element::kHibernate);
  const auto yes = [&](const char* name) { return std::string(hibernate.child_value(name)) == kYes; };
  // A missing or non-yes support wins over everything. Otherwise enable decides, and "not possible
  // now" is added when allowed is not yes.
  Line(out, "Hibernation:",
       !yes("support")         ? std::string("not supported by this computer")
       : yes(element::kEnable) ? std::string("chosen") + (yes("allowed") ? "" : ", not possible now")
                               : std::string("not chosen"));
  Line(out, "At shutdown:", Shown(hibernate.child("action"), kMethods));
  return out;
}

// static
std::optional<std::string> ReplyFormatter::Ratings(const std::string& reply) {
  pugi::xml_node poll;
  auto document = Load(reply, &poll);
  if (!document) return std::nullopt;
  std::string out;
  pugi::xml_node backup = poll.child("specification").child("battery_backup");
  if (!backup) {
    Line(out, "Ratings:", "not available");
    return out;
  }
  // With items set, this joins the children's texts with spaces, so two items 160 and 170 give
  // "160 170". Otherwise it joins the child element names with ", ", as in the sense flags. An
  // empty result shows "-".
  auto list = [](pugi::xml_node parent, bool items) {
    std::string text;
    for (pugi::xml_node child : parent.children()) {
      if (child.type() != pugi::node_element) continue;
      if (!text.empty()) text += items ? " " : ", ";
      text += items ? child.child_value() : child.name();
    }
    return text.empty() ? std::string("-") : text;
  };
  Line(out, "Model:", Text(backup.child("product")));
  Line(out, "Serial number:", Text(backup.child("serial_number")));
  Line(out, "Firmware:", Text(backup.child("firmware")));
  Line(out, "USB firmware:", Text(backup.child("usb_firmware")));
  Line(out, "LCD firmware:", Text(backup.child("lcd_firmware")));
  Line(out, "Rated power:", WithUnit(backup.child("rating_watt"), " W"));
  Line(out, "Rated voltage:", WithUnit(backup.child("rating_volt"), " V"));
  Line(out, "Transfer at:", WithUnit(backup.child("low_voltage"), " V") + " to " +
                                      WithUnit(backup.child("high_voltage"), " V"));
  Line(out, "Low choices:", list(backup.child("range").child("lo_voltage_adjust"), true));
  Line(out, "High choices:", list(backup.child("range").child("hi_voltage_adjust"), true));
  pugi::xml_node feature = backup.child("feature");
  Line(out, "Level:", Text(feature.child("ups_level")));
  Line(out, "Reports:", list(feature.child("sense"), false));
  Line(out, "Schedule mode:", Text(feature.child("schedule_mode")));
  Line(out, "Available:", list(feature.child("available"), false));
  Line(out, "Configurable:", list(feature.child("configurable"), false));
  return out;
}

// static
std::optional<std::string> ReplyFormatter::Statistics(const std::string& reply) {
  pugi::xml_node poll;
  auto document = Load(reply, &poll);
  if (!document) return std::nullopt;
  std::string out;
  pugi::xml_node statistics = poll.child("statistics");
  if (!statistics) {
    Line(out, "Statistics:", "not available");
    return out;
  }
  static const char* const kEvents[] = {"none", "blackout", "under voltage", "over voltage", "boost", "buck",
                                        "input frequency failure"};
  auto id = Number(statistics.child("last_event_id"));
  // Only ids 0 to 6 index the seven kEvents words, for example 2 gives "under voltage". Other
  // numbers or text show raw, and a missing id shows "-".
  std::string last = id && *id >= 0 && *id <= 6 ? kEvents[*id] : Text(statistics.child("last_event_id"));
  // The date is appended only when it is present and non-empty.
  if (std::string(statistics.child_value("last_event_date")) != "") last += " at " + Text(statistics.child("last_event_date"));
  Line(out, "Last problem:", last);
  static const char* const kConditions[][2] = {
      {"power_lost", "blackout"},          {"under_voltage", "under voltage"}, {"over_voltage", "over voltage"},
      {"input_freq_fail", "freq. failure"}, {"invert_total", "on battery"},   {"boost_voltage", "boost"},
      {"buck_voltage", "buck"},             {"avr_total", "regulated"}};
  static const char* const kPeriods[] = {"7 days", "28 days", "84 days", "168 days"};
  char line[160];
  // The header starts with a 14-wide blank and then four right-aligned 18-wide titles, matching
  // the row layout below.
  std::snprintf(line, sizeof line, "%-14s", "");
  out += line;
  for (const char* period : kPeriods) {
    std::snprintf(line, sizeof line, "%18s", period);
    out += line;
  }
  out += '\n';
  // Records are slotted by their week attribute, so columns follow weeks 0 to 3 under the kPeriods
  // titles. A missing attribute reads as -1 and is skipped, and a later record with the same week
  // replaces an earlier one.
  pugi::xml_node records[4];
  for (pugi::xml_node record : statistics.children("record")) {
    auto week = record.attribute("week").as_int(-1);
    if (week >= 0 && week < 4) records[week] = record;
  }
  for (const auto& condition : kConditions) {
    std::snprintf(line, sizeof line, "%-14s", condition[1]);
    out += line;
    for (pugi::xml_node record : records) {
      pugi::xml_node cell = record.child(condition[0]);
      // A missing record or cell gives "- x - s". A cell wider than 18 is not cut and pushes the
      // rest of the row right.
      std::string value = Text(cell.child("times")) + " x " + Text(cell.child("during")) + " s";
      std::snprintf(line, sizeof line, "%18s", value.c_str());
      out += line;
    }
    out += '\n';
  }
  return out;
}

// static
std::optional<std::string> ReplyFormatter::Schedules(const std::string& reply) {
  pugi::xml_node poll;
  auto document = Load(reply, &poll);
  if (!document) return std::nullopt;
  std::string out;
  pugi::xml_node schedules = poll.child("schedules");
  if (!schedules) {
    Line(out, "Schedules:", "not available");
    return out;
  }
  // side forms element names such as off_hour and off_minute. Hour 7 and minute 5 give "07:05",
  // and if either is missing or not a number the time shows "--:--". The weekday text comes first,
  // or "-" when it is missing.
  auto time = [](pugi::xml_node entry, const char* side) {
    std::string prefix(side);
    auto hour = Number(entry.child((prefix + "_hour").c_str()));
    auto minute = Number(entry.child((prefix + "_minute").c_str()));
    char text[64];
    if (hour && minute) std::snprintf(text, sizeof text, "%02lld:%02lld", *hour, *minute);
    else std::snprintf(text, sizeof text, "--:--");
    return Text(entry.child((prefix + "_weekday").c_str())) + " " + text;
  };
  // When a recent element exists, only the next off and on times print and the schedule list is
  // ignored.
  if (pugi::xml_node recent = schedules.child("recent")) {
    // These flags match the literal "yes", not kYes.
    bool off = std::string(recent.child_value("off_active")) == "yes";
    bool on = std::string(recent.child_value("on_active")) == "yes";
    Line(out, "Next off:", off ? time(recent, "off") : "none");
    Line(out, "Next on:", on ? time(recent, "on") : "none");
    return out;
  }
  for (pugi::xml_node entry : schedules.children("schedule")) {
    bool off = std::string(entry.child_value("off_active")) == "yes";
    bool on = std::string(entry.child_value("on_active")) == "yes";
    bool off_only = std::string(entry.child_value("off_only")) == "yes";
    std::string text = "off " + time(entry, "off") + (off ? "" : " (inactive)");
    // off_only drops the whole switch-on part of the line.
    text += off_only ? ", no switch-on" : ", on " + time(entry, "on") + (on ? "" : " (inactive)");
    out += text + '\n';
  }
  // out is still empty only when there is no schedule child.
  if (out.empty()) out = "No schedule entries\n";
  return out;
}

}  // namespace veltrix::kelvo::ctl
