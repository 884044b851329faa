#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace veltrix::kelvo::protocol {

// The words of the request protocol between kelvod and its clients, spelled
// once: the names of the elements and attributes of poll and push documents
// and of their replies, and the closed sets of values with their words. A
// value's word is Word(value); a word read from a document is Parse<Set>(word),
// nullopt for a word outside the set. Constants and pure functions, callable
// from any thread.

namespace element {
// Documents.
inline constexpr char kPoll[] = "poll";
inline constexpr char kPush[] = "push";
// Items of a poll, a push and their replies.
inline constexpr char kCurrentStatus[] = "current_status";
inline constexpr char kShutdown[] = "shutdown";
inline constexpr char kSelftest[] = "selftest";
inline constexpr char kSpecification[] = "specification";
inline constexpr char kStatistics[] = "statistics";
inline constexpr char kSchedules[] = "schedules";
inline constexpr char kSchedule[] = "schedule";
inline constexpr char kNotification[] = "notification";
inline constexpr char kRuntime[] = "runtime";
inline constexpr char kVoltageAdjust[] = "voltage_adjust";
inline constexpr char kVoltageSensitivity[] = "voltage_sensitivity";
inline constexpr char kMuteUiState[] = "muteui_state";
inline constexpr char kAlarmMute[] = "alarm_mute";
inline constexpr char kTimeChange[] = "time_change";
// Inside "shutdown" of a push.
inline constexpr char kAbort[] = "abort";
inline constexpr char kHoldMoment[] = "hold_moment";
// Inside "runtime".
inline constexpr char kMethod[] = "method";
inline constexpr char kTime[] = "time";
inline constexpr char kHibernate[] = "hibernate";
inline constexpr char kEnable[] = "enable";
// Inside "notification".
inline constexpr char kAlarm[] = "alarm";
inline constexpr char kSound[] = "sound";
inline constexpr char kPeriod[] = "period";
inline constexpr char kFrom[] = "from";
inline constexpr char kTo[] = "to";
// Inside "voltage_adjust".
inline constexpr char kLowest[] = "lowest";
inline constexpr char kHighest[] = "highest";
// Inside "schedule", in the order of the reply.
inline constexpr char kOnWeekday[] = "on_weekday";
inline constexpr char kOnHour[] = "on_hour";
inline constexpr char kOnMinute[] = "on_minute";
inline constexpr char kOffWeekday[] = "off_weekday";
inline constexpr char kOffHour[] = "off_hour";
inline constexpr char kOffMinute[] = "off_minute";
inline constexpr char kOffOnly[] = "off_only";
inline constexpr char kOffActive[] = "off_active";
inline constexpr char kOnActive[] = "on_active";
// Inside "current_status" of a reply.
inline constexpr char kCommLost[] = "comm_lost";
inline constexpr char kAlarmSilence[] = "alarm_silence";
inline constexpr char kPowerSupplied[] = "power_supplied";
inline constexpr char kVoltageCondition[] = "voltage_condition";
inline constexpr char kBatterySituation[] = "battery_situation";
inline constexpr char kBatteryCapacity[] = "battery_capacity";
inline constexpr char kRemainRuntime[] = "remain_runtime";
inline constexpr char kOverLoad[] = "over_load";
inline constexpr char kBatteryTesting[] = "battery_testing";
inline constexpr char kConfigChangeCount[] = "config_change_count";
inline constexpr char kDeviceChangeCount[] = "device_change_count";
// Inside "shutdown" of a reply.
inline constexpr char kState[] = "state";
inline constexpr char kDelay[] = "delay";
inline constexpr char kReason[] = "reason";
inline constexpr char kFailed[] = "failed";
}  // namespace element

namespace attribute {
inline constexpr char kType[] = "type";        // of "alarm": an AlarmType
inline constexpr char kContent[] = "content";  // of "schedules" in a poll
}  // namespace attribute

// The value of "content" that asks for the next due events instead of the
// weekly table.
inline constexpr char kRecentContent[] = "recent";

// The closed sets. Their order is their words' order in WordsOf below.
enum class VoltageCondition { kNormal, kZero, kUnder, kOver, kBoost, kBuck, kInputFrequencyFail };
enum class PowerSupplied { kUtility, kBattery, kNone };
enum class BatterySituation { kNormal, kCharging, kDischarging, kLost };
enum class ShutdownState { kNone, kWarn, kAbort, kHold, kDone };
enum class ShutdownReason { kBurnout, kUrgent, kCommLost, kScheduleTimeout };
// What the computer does at the end of a shutdown; "failed" names the one
// the system refused.
enum class ShutdownMethod { kShutdown, kOff, kHibernate };
enum class AlarmType { kOn, kOff, kOffSome };
enum class RuntimeMethod { kPreserve, kKeepRun };
enum class Sensitivity { kLow, kMedium, kHigh };
enum class Weekday { kSunday, kMonday, kTuesday, kWednesday, kThursday, kFriday, kSaturday };
// The state of the window's mute button.
enum class MuteUiState { kActive, kInactive, kDisable };
// "yes" / "no".
enum class YesNo { kYes, kNo };
// "on" / "off" (the alarm's sound).
enum class OnOff { kOn, kOff };

template <typename Set>
struct WordsOf;
template <>
struct WordsOf<VoltageCondition> {
  static constexpr std::array<const char*, 7> kWords = {"normal", "zero", "under", "over", "boost", "buck",
                                                        "input_freq_fail"};
};
template <>
struct WordsOf<PowerSupplied> {
  static constexpr std::array<const char*, 3> kWords = {"utility", "battery", "none"};
};
template <>
struct WordsOf<BatterySituation> {
  static constexpr std::array<const char*, 4> kWords = {"normal", "charging", "discharging", "lost"};
};
template <>
struct WordsOf<ShutdownState> {
  static constexpr std::array<const char*, 5> kWords = {"none", "warn", "abort", "hold", "done"};
};
template <>
struct WordsOf<ShutdownReason> {
  static constexpr std::array<const char*, 4> kWords = {"burnout", "urgent", "comm_lost", "schedule_timeout"};
};
template <>
struct WordsOf<ShutdownMethod> {
  static constexpr std::array<const char*, 3> kWords = {"shutdown", "off", "hibernate"};
};
template <>
struct WordsOf<AlarmType> {
  static constexpr std::array<const char*, 3> kWords = {"on", "off", "off_some"};
};
template <>
struct WordsOf<RuntimeMethod> {
  static constexpr std::array<const char*, 2> kWords = {"preserve", "keep_run"};
};
template <>
struct WordsOf<Sensitivity> {
  static constexpr std::array<const char*, 3> kWords = {"low", "medium", "high"};
};
template <>
struct WordsOf<Weekday> {
  static constexpr std::array<const char*, 7> kWords = {"sunday",   "monday", "tuesday", "wednesday",
                                                        "thursday", "friday", "saturday"};
};
template <>
struct WordsOf<MuteUiState> {
  static constexpr std::array<const char*, 3> kWords = {"active", "inactive", "disable"};
};
template <>
struct WordsOf<OnOff> {
  static constexpr std::array<const char*, 2> kWords = {"on", "off"};
};
template <>
struct WordsOf<YesNo> {
  static constexpr std::array<const char*, 2> kWords = {"yes", "no"};
};

// The word of `value`; "" for a value outside its set.
template <typename Set>
constexpr const char* Word(Set value) {
  const auto& words = WordsOf<Set>::kWords;
  const auto at = static_cast<std::size_t>(value);
  return at < words.size() ? words[at] : "";
}

// The value whose word is `word` (exactly; words are lower case).
template <typename Set>
constexpr std::optional<Set> Parse(std::string_view word) {
  const auto& words = WordsOf<Set>::kWords;
  for (std::size_t at = 0; at < words.size(); ++at) {
    if (word == words[at]) return static_cast<Set>(at);
  }
  return std::nullopt;
}

constexpr const char* YesNoWord(bool yes) { return Word(yes ? YesNo::kYes : YesNo::kNo); }

}  // namespace veltrix::kelvo::protocol
