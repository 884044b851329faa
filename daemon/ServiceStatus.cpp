// The poll builders: what the service tells its clients about the UPS and
// about itself.

#include <algorithm>
#include <ctime>
#include <string>

#include "daemon/Service.h"
#include "settings/StatisticsReply.h"
#include "ups/base/AlarmState.h"
#include "ups/base/TestResult.h"
#include "ups/base/UpsFeature.h"

namespace veltrix::kelvo::daemon {

using ups::base::AlarmState;
using ups::base::TestResult;
using ups::base::UpsFeature;
using ups::base::UpsOffer;

namespace {

const char* YesNo(bool value) { return value ? "yes" : "no"; }

pugi::xml_node Add(pugi::xml_node parent, const char* name) { return parent.append_child(name); }

void AddText(pugi::xml_node parent, const char* name, const std::string& text) {
  Add(parent, name).text().set(text.c_str());
}

// Formatted by pugixml into the document itself, without a string between.
void AddNumber(pugi::xml_node parent, const char* name, long long value) {
  Add(parent, name).text().set(value);
}

const char* ConditionWord(int condition) {
  static constexpr const char* kWords[] = {"normal", "zero", "under", "over", "boost", "buck", "input_freq_fail"};
  return condition >= 0 && condition < 7 ? kWords[condition] : "";
}

}  // namespace

// Adds a muteui_state element whose text is "inactive" while AC is present; on battery it reads
// the alarm state and shows "disable" when muted or "active" when enabled, and any other state
// stays "inactive". If the UPS throws, the element is left empty and the device is reported lost.
void Service::PollMuteUiState(pugi::xml_node poll) {
  pugi::xml_node element = Add(poll, "muteui_state");
  try {
    auto& ups = *ups_;
    const char* word = "inactive";
    if (!ups.IsAcPresent()) {
      const int state = ups.GetAlarmState();
      if (state == AlarmState::kMuted) word = "disable";
      if (state == AlarmState::kEnabled) word = "active";
    }
    element.text().set(word);
  } catch (...) {
    ReportDeviceLost();
  }
}

// Fills the notification element from the saved configuration, after first letting the alarm step
// run for a connected, real UPS.
void Service::PollNotification(pugi::xml_node poll) {
  // The placeholder reports its alarm disabled; taking that as the user's
  // choice would overwrite the saved mode before any UPS answered. As at
  // connection, only a UPS that keeps its own alarm setting is followed;
  // any other is held to the user's mode (a quiet period included).
  if (!device_lost_ && !ups_->IsDummy() &&
      !(product_.resume_mode ? AdoptUpsAlarmState() : ApplyAlarmPolicy())) {
    // When that alarm step returns false, the poll gets no notification element at all.
    return;
  }
  static constexpr const char* kModes[] = {"on", "off", "off_some"};
  pugi::xml_node notification = Add(poll, "notification");
  AddText(notification, "sound", configuration_.sound ? "on" : "off");
  pugi::xml_node alarm = Add(notification, "alarm");
  const int mode = configuration_.alarm_mode;
  // An alarm_mode outside 0..2 is shown as "on".
  alarm.append_attribute("type").set_value(mode >= 0 && mode < 3 ? kModes[mode] : "on");
  AddText(alarm, "period", YesNo(configuration_.quiet_period));
  // The quiet-period bounds are kept in seconds and shown in whole hours, truncated: 79200 becomes
  // 22 and 5400 becomes 1.
  AddNumber(alarm, "from", configuration_.period_from / 3600);
  AddNumber(alarm, "to", configuration_.period_to / 3600);
}

void Service::PollRuntime(pugi::xml_node poll) {
  pugi::xml_node runtime = Add(poll, "runtime");
  AddText(runtime, "method", configuration_.runtime_method == Configuration::kPreserve ? "preserve" : "keep_run");
  pugi::xml_node time = Add(runtime, "time");
  // Both runtime times are kept in seconds and shown in whole minutes, e.g. 300 becomes 5.
  AddNumber(time, "preserve", configuration_.preserve_time / 60);
  AddNumber(time, "keep_run", configuration_.keep_run_time / 60);
  pugi::xml_node hibernate = Add(runtime, "hibernate");
  AddText(hibernate, "support", YesNo(hibernation_supported_));
  // The user's choice; "allowed" says whether the system would hibernate
  // now, and "action" what the end of a shutdown would do now.
  AddText(hibernate, "enable", YesNo(hibernation_supported_ && configuration_.hibernate));
  // With no power object the answer is "no".
  AddText(hibernate, "allowed", YesNo(power_ && power_->IsHibernationAllowed()));
  AddText(hibernate, "action", WillHibernate() ? "hibernate" : "off");
}

// Reads the transfer voltages and caches them in product_, where PollSpecification reports them.
// If the high read throws, the new low value is already cached.
void Service::PollVoltageAdjust(pugi::xml_node poll) {
  pugi::xml_node element = Add(poll, "voltage_adjust");
  try {
    auto& ups = *ups_;
    product_.low_voltage = ups.GetLowTransferVoltage();
    AddNumber(element, "lowest", product_.low_voltage);
    product_.high_voltage = ups.GetHighTransferVoltage();
    AddNumber(element, "highest", product_.high_voltage);
  } catch (...) {
    ReportDeviceLost();
  }
}

void Service::PollVoltageSensitivity(pugi::xml_node poll) {
  pugi::xml_node element = Add(poll, "voltage_sensitivity");
  try {
    // The sensitivity code is cached before it is checked, so an out-of-range code is kept but
    // leaves the element empty.
    product_.cached_sensitivity = ups_->GetVoltageSensitivity();
    static constexpr const char* kWords[] = {"low", "medium", "high"};
    const int code = product_.cached_sensitivity;
    if (code >= 0 && code < 3) element.text().set(kWords[code]);
  } catch (...) {
    ReportDeviceLost();
  }
}

// Reports the live test state together with the stored record of the last self-test.
void Service::PollSelftest(pugi::xml_node poll) {
  pugi::xml_node selftest = Add(poll, "selftest");
  const int state = current_test_result_;
  AddText(selftest, "state",
          state == TestResult::kNoTestRun ? "refuse" : state == TestResult::kInProgress ? "process" : "done");
  std::string date;
  // A positive time is shown as a local year/month/day without zero padding; tm counts years from
  // 1900 and months from 0, hence the additions. With no time, the date is "never" only for a
  // never-run record and is otherwise empty.
  if (selftest_.time > 0) {
    const std::time_t when = static_cast<std::time_t>(selftest_.time);
    std::tm local{};
    if (localtime_r(&when, &local) != nullptr) {
      date = std::to_string(local.tm_year + 1900) + "/" + std::to_string(local.tm_mon + 1) + "/" +
             std::to_string(local.tm_mday);
    }
  } else if (selftest_.result == SelfTestRecord::kNever) {
    date = "never";
  }
  AddText(selftest, "date", date);
  static constexpr const char* kResults[] = {"success", "warning", "failure", "abort"};
  const int result = selftest_.result;
  // Results 1..4 map to kResults[result - 1]; 0 and anything else become "unknown".
  AddText(selftest, "result", result >= 1 && result <= 4 ? kResults[result - 1] : "unknown");
}

void Service::PollCurrentStatus(pugi::xml_node poll) {
  // A placeholder UPS with no lost device gets no current_status element.
  if (ups_->IsDummy() && !device_lost_) return;
  pugi::xml_node status = Add(poll, "current_status");
  pugi::xml_node comm_lost = Add(status, "comm_lost");
  if (device_lost_) {
    comm_lost.text().set("yes");
    return;
  }
  comm_lost.text().set("no");
  // The fixed elements are read first but stand last, after the optional
  // ones: each optional element goes in before the first fixed one.
  pugi::xml_node first_fixed;
  // fixed appends and remembers the first node it made; optional inserts before that node, so
  // optional elements keep their own order and all stand ahead of the fixed block.
  auto fixed = [&](const char* name) {
    pugi::xml_node node = status.append_child(name);
    if (!first_fixed) first_fixed = node;
    return node;
  };
  auto optional = [&](const char* name) {
    return first_fixed ? status.insert_child_before(name, first_fixed) : status.append_child(name);
  };
  try {
    auto& ups = *ups_;
    const bool failure = IsFailure(condition_);
    // Silence is "no" only when the condition is a failure and the UPS alarm is enabled.
    fixed("alarm_silence").text().set(YesNo(!(failure && ups.GetAlarmState() == AlarmState::kEnabled)));
    const bool discharging = ups.IsDischarging();
    // A UPS that measures no output voltage tells its source by ACPresent.
    const bool output_live =
        ups.Offers(UpsOffer::OutputVoltage) ? ups.GetOutputVoltage() != 0 : ups.IsAcPresent();
    // Discharging wins over the output check, so a UPS on battery always reports "battery".
    fixed("power_supplied").text().set(discharging ? "battery" : output_live ? "utility" : "none");
    fixed("voltage_condition").text().set(ConditionWord(condition_));
    pugi::xml_node capacity = fixed("battery_capacity");
    pugi::xml_node situation = fixed("battery_situation");
    const int percent = ups.GetBatteryCapacity();
    // A present, idle battery reads "normal" only above 99 percent; at 95 percent with neither
    // charging nor discharging it still reads "charging".
    const char* word = "charging";
    if (!ups.IsBatteryPresent()) {
      word = "lost";
    } else if (discharging) {
      word = "discharging";
    } else if (ups.IsCharging()) {
      word = "charging";
    } else if (percent > 99) {
      word = "normal";
    }
    situation.text().set(word);
    // The capacity node was created before the situation node, so it stays first even though its
    // text is set after.
    capacity.text().set(percent);

    const bool load_level = ups.IsSupported(UpsFeature::LoadLevel);
    int load = 0;
    if (load_level) {
      load = ups.GetLoadPercent();
      optional("load_level").text().set(load);
    }
    if (ups.IsSupported(UpsFeature::Overload)) {
      optional("over_load").text().set(YesNo(ups.IsOverload()));
    } else if (load_level) {
      // Without an overload flag from the UPS, the load drives a latch with hysteresis: it sets at
      // 111 or more and clears only at 89 or less, so loads of 115, 95, 89 give yes, yes, no.
      if (overload_latch_) {
        overload_latch_ = load > 89;
      } else {
        overload_latch_ = load >= 111;
      }
      optional("over_load").text().set(YesNo(overload_latch_));
    }

    fixed("input_voltage").text().set(ups.GetInputVoltage());
    fixed("output_voltage").text().set(ups.GetOutputVoltage());
    const int runtime = ups.GetRuntime();
    fixed("remain_runtime").text().set(runtime);
    std::int64_t to_shutdown = 0;
    if (configuration_.runtime_method == Configuration::kKeepRun) {
      // Keep-run counts down to the kept reserve: a runtime of 600 with keep_run_time 300 gives
      // 300.
      to_shutdown = static_cast<std::int64_t>(runtime) - configuration_.keep_run_time;
    } else {
      to_shutdown = configuration_.preserve_time;
      const std::uint64_t now = TickSeconds();
      // Preserve subtracts the seconds since failure_clock_, when that clock is set and earlier
      // than now: preserve_time 300 with a failure 120 seconds ago gives 180.
      if (failure_clock_ != 0 && now > failure_clock_) to_shutdown -= static_cast<std::int64_t>(now - failure_clock_);
    }
    // A negative remainder is shown as 0.
    fixed("time_to_shutdown").text().set(static_cast<long long>(std::max<std::int64_t>(to_shutdown, 0)));
    fixed("battery_testing").text().set(YesNo(test_running_));
    // The count is cut to 16 bits, so 65536 shows as 0 and 65537 as 1.
    fixed("config_change_count").text().set(static_cast<unsigned>(static_cast<std::uint16_t>(config_change_count_)));
    fixed("device_change_count").text().set(static_cast<unsigned>(connection_count_));
    fixed("battery_low").text().set(YesNo(ups.IsBatteryLow()));
    pugi::xml_node runtime_low = fixed("runtime_low");
    // For a simple UPS the runtime_low element stays empty.
    if (product_.level != Product::kSimple) {
      runtime_low.text().set(YesNo(ups.Offers(UpsOffer::Runtime)
                                       ? runtime <= shutdown_settings_.battery_critical_runtime_remaining
                                       : ups.IsBatteryLow()));
    }
    if (load_level) {
      pugi::xml_node watt_hour = StatisticsReply::AppendWattHour(status, GetEnergyTotals());
      // The watt-hour element is appended and then moved ahead of the fixed block to join the
      // optional ones; first_fixed is set by this point.
      status.insert_move_before(watt_hour, first_fixed);
    }
  } catch (...) {
    // Only the optional elements already in stay in the reply.
    while (first_fixed) {
      pugi::xml_node next = first_fixed.next_sibling();
      status.remove_child(first_fixed);
      first_fixed = next;
    }
    ReportDeviceLost();
  }
}

// Reports the cached product facts, the transfer-voltage choices read live, and which features the
// UPS offers.
void Service::PollSpecification(pugi::xml_node poll) {
  pugi::xml_node offered = Add(poll, "specification");
  pugi::xml_node backup = Add(offered, "battery_backup");
  AddNumber(backup, "rating_watt", product_.watt);
  AddNumber(backup, "rating_volt", product_.rating_voltage);
  // These are the values last cached by PollVoltageAdjust.
  AddNumber(backup, "low_voltage", product_.low_voltage);
  AddNumber(backup, "high_voltage", product_.high_voltage);
  AddNumber(backup, "voltage_transfer_mode", product_.transfer_mode ? 1 : 0);
  AddText(backup, "product", product_.model);
  AddText(backup, "firmware", product_.firmware);
  AddText(backup, "usb_firmware", product_.usb_firmware);
  AddText(backup, "lcd_firmware", product_.lcd_firmware);
  AddText(backup, "serial_number", product_.serial_number);
  pugi::xml_node range = Add(backup, "range");
  pugi::xml_node low = Add(range, "lo_voltage_adjust");
  pugi::xml_node high = Add(range, "hi_voltage_adjust");
  pugi::xml_node feature = Add(backup, "feature");
  try {
    auto& ups = *ups_;
    for (int volts : ups.GetLowTransferVoltageChoices()) AddNumber(low, "item", volts);
    for (int volts : ups.GetHighTransferVoltageChoices()) AddNumber(high, "item", volts);
  } catch (...) {
    // On a failed read the range may hold only some items and feature stays empty.
    ReportDeviceLost();
    return;
  }
  AddNumber(feature, "feature_mark", product_.feature_mark);
  const bool simple = product_.level == Product::kSimple;
  // What the UPS lacks altogether is never offered (a generic HID UPS may
  // lack much; every UPS of the maker offers all of it).
  auto offers = [this](UpsOffer offer) { return ups_->Offers(offer); };
  pugi::xml_node sense = Add(feature, "sense");
  Add(sense, "power_lost");
  Add(sense, "battery_status");
  if (!simple) {
    for (const char* name : {"under_voltage", "over_voltage"}) Add(sense, name);
    if (offers(UpsOffer::OutputVoltage)) Add(sense, "output_voltage");
    if (offers(UpsOffer::BatteryCapacity)) Add(sense, "battery_capacity");
    if (offers(UpsOffer::Runtime)) Add(sense, "runtime");
  }
  if (product_.boost_support) Add(sense, "boost_voltage");
  if (product_.buck_support) Add(sense, "buck_voltage");
  if (product_.load_support) {
    Add(sense, "load");
    Add(sense, "watt_hour");
  }
  // over_load is offered when the UPS flags overload itself or when it reports load, matching the
  // latch in PollCurrentStatus.
  if (product_.overload_support || product_.load_support) Add(sense, "over_load");
  if (product_.input_freq_fail_support) Add(sense, "input_freq_fail");
  static constexpr const char* kScheduleModes[] = {"none", "off", "long_off", "off_on", "long_off_on",
                                                   "long_off_long_on"};
  const int mode = product_.schedule_support;
  // Mode 0 and any value outside 1..5 are shown as "none".
  AddText(feature, "schedule_mode", mode >= 1 && mode <= 5 ? kScheduleModes[mode] : "none");
  static constexpr const char* kLevels[] = {"simple", "basic", "advanced"};
  const int level = product_.level;
  // A level outside 0..2 is shown as "basic".
  AddText(feature, "ups_level", level >= 0 && level <= 2 ? kLevels[level] : "basic");
  pugi::xml_node available = Add(feature, "available");
  if (!simple) {
    if (offers(UpsOffer::SelfTest)) Add(available, "selftest");
    if (offers(UpsOffer::TransferVoltages)) Add(available, "voltage_adjust");
    if (offers(UpsOffer::Runtime)) Add(available, "runtime_keep_run");
    Add(available, "model_name");
    if (!product_.firmware.empty()) Add(available, "firmware");
    if (!product_.usb_firmware.empty()) Add(available, "usb_firmware");
    if (!product_.lcd_firmware.empty()) Add(available, "lcd_firmware");
    const std::string& serial = product_.serial_number;
    // The serial is listed only when it is neither empty, twelve '0' characters, nor twelve NUL
    // bytes.
    if (!serial.empty() && serial != "000000000000" && serial != std::string(12, '\0')) Add(available, "serial_number");
    Add(available, "power_rating");
    if (product_.voltage_sensitivity_support) Add(available, "voltage_sensitivity");
    if (product_.transfer_volt_adjust_support) Add(available, "transfer_voltage_adjust");
    if (product_.low_battery_test_support) Add(available, "test_battery_low");
  }
  pugi::xml_node configurable = Add(feature, "configurable");
  if (!simple && offers(UpsOffer::AudibleAlarm)) Add(configurable, "alarm");
}

void Service::PollShutdown(pugi::xml_node poll) {
  pugi::xml_node shutdown = Add(poll, "shutdown");
  pugi::xml_node state = Add(shutdown, "state");
  const bool hibernation_configured = !shutdown_settings_.hibernate_suppress && shutdown_settings_.hibernate_enable;
  // A warning is shown as "none" when neither shutdown nor an unsuppressed hibernation is
  // configured.
  if (shutdown_state_ == kShutdownWarn && !shutdown_settings_.shutdown_enable && !hibernation_configured) {
    state.text().set("none");
    return;
  }
  static constexpr const char* kStates[] = {"none", "warn", "abort", "hold", "done"};
  const int current = shutdown_state_;
  // A state outside 0..4 is shown as "none".
  state.text().set(current >= 0 && current <= 4 ? kStates[current] : "none");
  if (failed_action_ != kActionNone) {
    // The system did not take the computer down; monitoring went on.
    AddText(shutdown, "failed", failed_action_ == kActionHibernate ? "hibernate" : "off");
  }
  // Delay, method and reason follow only while a shutdown is warned or held.
  if (current != kShutdownWarn && current != kShutdownHold) return;
  const int reason = shutdown_reason_;
  std::uint64_t delay = 0;
  if (reason >= 1 && reason <= 4) {
    // deadlines_ is indexed by the reason itself, 1..4; a deadline 60 seconds ahead gives a delay
    // of 60, and one already passed gives 0.
    const std::uint64_t deadline = deadlines_.at(static_cast<std::size_t>(reason));
    const std::uint64_t now = TickSeconds();
    delay = deadline > now ? deadline - now : 0;
  }
  AddNumber(shutdown, "delay", static_cast<long long>(delay));
  AddText(shutdown, "method", WillHibernate() ? "hibernate" : "off");
  static constexpr const char* kReasons[] = {"burnout", "urgent", "comm_lost", "schedule_timeout"};
  // Reasons 1..4 map to kReasons[reason - 1]; any other reason gives an empty reason and a delay
  // of 0.
  AddText(shutdown, "reason", reason >= 1 && reason <= 4 ? kReasons[reason - 1] : "");
}

}  // namespace veltrix::kelvo::daemon
