// Service: the connection lifecycle (search, connect, lose, search again) and
// the alarm policy applied at connection.

#include <algorithm>

#include "daemon/LocalClock.h"
#include "daemon/Service.h"
#include "system/DebugLogger.h"
#include "ups/base/AlarmState.h"
#include "ups/base/DummyUps.h"

namespace veltrix::kelvo::daemon {

using ups::base::AlarmState;
using ups::base::UpsFeature;
using system::DebugLogger;

namespace {
// Periods from a hand-edited file: zero or negative would spin.
unsigned Positive(int milliseconds) { return milliseconds > 0 ? static_cast<unsigned>(milliseconds) : 1000u; }
}  // namespace

void Service::OnDeviceTryConnect() {
  if (!ups_->IsDummy()) ups_ = std::make_shared<ups::base::DummyUps>();
  if (worker_) worker_->Wake();
}

void Service::OnDeviceTryConnectDone() {
  // Only a UPS the worker has just handed over is connected: a late answer
  // of an earlier pass must not connect the current UPS a second time.
  bool found_one = false;
  if (worker_) {
    if (auto found = worker_->TakeResult()) {
      ups_ = std::move(found);
      found_one = true;
      worker_->Stop();
    }
  }
  if (!found_one && !ups_->IsDummy()) return;
  const bool first_search = starting_up_;
  starting_up_ = false;
  if (found_one && OnDeviceConnected()) {
    failed_attempts_ = 0;
    device_lost_ = false;
    // A retry armed by an earlier failed attempt would drop this UPS again.
    timers_.connect_retry.Stop();
    timers_.reconnect_grace.Stop();
    DrainPendingRequests();
    return;
  }
  if (!ups_->IsDummy()) ups_ = std::make_shared<ups::base::DummyUps>();
  ++failed_attempts_;
  if (failed_attempts_ >= device_settings_.broken_sensitive) device_lost_ = true;
  timers_.connect_retry.Start(Positive(device_settings_.retry_rate));
  if (first_search) {
    // Start-up is done: what the first search found (nothing) is the answer.
    timers_.reconnect_grace.Stop();
    DrainPendingRequests();
  }
}

void Service::RefreshProduct(ups::base::Ups& ups) {
  auto has = [&ups](UpsFeature feature) { return ups.IsSupported(feature); };
  Product fresh = product_;
  fresh.model = ups.GetModelName();
  fresh.serial_number = ups.GetSerialNumber();
  fresh.watt = ups.GetRatedPower();
  fresh.firmware = ups.GetFirmwareVersion();
  fresh.usb_firmware = ups.GetUsbFirmwareVersion();
  fresh.lcd_firmware = ups.GetLcdFirmwareVersion();
  fresh.boost_support = has(UpsFeature::Boost);
  fresh.buck_support = has(UpsFeature::Buck);
  fresh.load_support = has(UpsFeature::LoadLevel);
  fresh.low_battery_test_support = has(UpsFeature::Feature14);
  fresh.voltage_sensitivity_support = has(UpsFeature::VoltageSensitivity);
  if (fresh.voltage_sensitivity_support) fresh.cached_sensitivity = ups.GetVoltageSensitivity();
  fresh.transfer_volt_adjust_support = has(UpsFeature::TransferVoltageAdjust);
  fresh.overload_support = has(UpsFeature::Overload);
  fresh.input_freq_fail_support = has(UpsFeature::InputFrequencyFail);
  fresh.resume_mode = has(UpsFeature::Feature12);
  fresh.rating_voltage = ups.GetRatedInputVoltage();
  fresh.low_voltage = ups.GetLowTransferVoltage();
  fresh.high_voltage = ups.GetHighTransferVoltage();
  fresh.transfer_mode = ups.IsTransferVoltageAdjustable();
  fresh.schedule_support =
      Product::ScheduleSupportOf(has(UpsFeature::LongOff), has(UpsFeature::TimedOn), has(UpsFeature::LongOn));
  // A UPS whose output cannot be switched off has no schedule at all.
  if (!ups.Offers(ups::base::UpsOffer::OutputOff)) fresh.schedule_support = Product::kScheduleNone;
  const bool simple = has(UpsFeature::SimpleLevel);
  fresh.level = simple ? Product::kSimple : Product::kBasic;
  // Without a runtime reading, low battery is judged by the UPS's flags.
  judge_by_runtime_ = !simple && ups.Offers(ups::base::UpsOffer::Runtime);

  // A UPS with other capabilities than the recorded one is a new UPS.
  const bool same_capabilities =
      fresh.boost_support == product_.boost_support && fresh.buck_support == product_.buck_support &&
      fresh.load_support == product_.load_support && fresh.overload_support == product_.overload_support &&
      fresh.input_freq_fail_support == product_.input_freq_fail_support &&
      fresh.voltage_sensitivity_support == product_.voltage_sensitivity_support &&
      fresh.transfer_volt_adjust_support == product_.transfer_volt_adjust_support &&
      fresh.schedule_support == product_.schedule_support &&
      (fresh.level == Product::kSimple) == (product_.level == Product::kSimple);
  if (!same_capabilities) fresh.feature_mark = WallNow();
  product_ = std::move(fresh);
}

bool Service::OnDeviceConnected() {
  DebugLogger& log = DebugLogger::Instance();
  auto& ups = *ups_;
  ups.SetChangeCallback(UpsChangeRelay::CallbackOf(change_relay_));
  bool failed = false;
  try {
    RefreshProduct(ups);
    log.Log("OnDeviceConnected(): model \"" + product_.model + "\", serial \"" + product_.serial_number +
            "\", firmware \"" + product_.firmware + "\", USB firmware \"" + product_.usb_firmware +
            "\", display firmware \"" + product_.lcd_firmware + "\"");
    log.Log("OnDeviceConnected(): rated power " + std::to_string(product_.watt) + " W, rated input " +
            std::to_string(product_.rating_voltage) + " V, transfer " + std::to_string(product_.low_voltage) +
            ".." + std::to_string(product_.high_voltage) + " V, battery " + ups.GetBatteryType());
    std::string features;
    for (int code = 0; code <= 14; ++code) {
      if (ups.IsSupported(static_cast<UpsFeature>(code))) features += " " + std::to_string(code);
    }
    log.Log("OnDeviceConnected(): capabilities" + features + ", schedule support " +
            std::to_string(product_.schedule_support) + (judge_by_runtime_ ? ", judged by runtime" : ", simple"));
  } catch (...) {
    failed = true;
  }
  if (!failed && !SaveProduct()) log.Log("OnDeviceConnected(): product.xml could not be written");
  if (!failed && shutdown_settings_.avoid_break) {
    try {
      ups.CancelShutdownOutput();
    } catch (...) {
      ReportDeviceLost();
      failed = true;
    }
  }
  const bool was_failure = IsFailure(condition_);
  if (!failed) failed = !OnTimerDeviceMonitor();
  if (!failed) failed = !ApplyKeepRunThreshold();
  if (!failed) failed = !(ups.IsSupported(UpsFeature::Feature12) ? AdoptUpsAlarmState() : ApplyAlarmPolicy());
  device_unusable_ = failed;
  if (failed) {
    // The poll may have re-armed itself before a later step failed.
    timers_.device_monitor.Stop();
    log.Log("OnDeviceConnected(): the UPS failed while connecting");
    return false;
  }
  if (timers_.communicate_lost.IsRunning()) {
    log.Log("OnDeviceConnected(): communication is back, comm-lost countdown cancelled");
    timers_.communicate_lost.Stop();
  }
  if (was_failure && IsFailure(condition_)) ResumePreserveCountdown();
  if (!judge_by_runtime_) configuration_.runtime_method = Configuration::kPreserve;
  ++connection_count_;
  schedule_.EvaluateSoon();
  timers_.load_sampling.Start(60000, 60000);
  log.Log("OnDeviceConnected(): connected, connection " + std::to_string(connection_count_));
  return true;
}

void Service::ResumePreserveCountdown() {
  // The power failure went on while the UPS was away; its countdown was
  // cancelled with the loss. It goes on with the time that is left, so that
  // a short loss of the cable does not switch the outage protection off.
  if (!shutdown_settings_.power_outage_shutdown || timers_.preserve.IsRunning()) return;
  const std::uint64_t now = TickSeconds();
  const std::uint64_t spent = failure_clock_ != 0 && now > failure_clock_ ? now - failure_clock_ : 0;
  const std::uint64_t preserve = static_cast<std::uint64_t>(std::max(configuration_.preserve_time, 0));
  const std::uint64_t left = spent < preserve ? preserve - spent : 0;
  DebugLogger::Instance().Log("OnDeviceConnected(): the power failure goes on, preserve countdown resumed with " +
                              std::to_string(left) + " s left");
  timers_.preserve.Start(left * 1000);
}

void Service::ApplySilenceLimit() {
  // A UPS that stops answering is found lost by the first poll after its
  // silence limit: the limit leaves one polling period of the time in which
  // a loss is to be seen (5 s on mains, 2 s on battery, from the UPS's last
  // answer), but is never below 1.5 s, so that the pause between two tries
  // of a request the UPS refused does not count as silence.
  const int within = IsFailure(condition_) ? kLostOnBatteryWithinMilliseconds : kLostOnMainsWithinMilliseconds;
  const int polling = static_cast<int>(std::min<unsigned>(Positive(device_settings_.polling_rate), 3600000u));
  ups_->SetSilenceLimit(std::max(within - polling, kShortestSilenceLimitMilliseconds));
}

void Service::ReportDeviceLost() {
  if (device_unusable_) return;
  device_unusable_ = true;
  Post([this] { OnDeviceDisconnected(); });
}

void Service::OnDeviceDisconnected() {
  DebugLogger& log = DebugLogger::Instance();
  log.Log("OnDeviceDisconnected(): the UPS is lost, searching again");
  timers_.device_monitor.Stop();
  timers_.load_sampling.Stop();
  FlushEnergyHistory();
  ups_ = std::make_shared<ups::base::DummyUps>();
  last_reading_.reset();
  PublishNetworkStatus();
  if (IsFailure(condition_) && shutdown_settings_.communicate_lost_shutdown) {
    log.Log("OnDeviceDisconnected(): communication lost on battery, shutdown in " +
            std::to_string(shutdown_settings_.communicate_lost_sustained) + " s unless it comes back");
    timers_.communicate_lost.Start(static_cast<std::uint64_t>(std::max(shutdown_settings_.communicate_lost_sustained, 0)) * 1000);
  }
  timers_.preserve.Stop();
  timers_.keep_run.Stop();
  runtime_low_ = false;
  timers_.external_command.Stop();
  timers_.reconnect_grace.Start(kReconnectGraceMilliseconds);
  Post([this] { OnDeviceTryConnect(); });
}

bool Service::ApplyAlarmPolicy() {
  timers_.alarm_period_start.Stop();
  timers_.alarm_period_end.Stop();
  try {
    auto& ups = *ups_;
    const int state = ups.GetAlarmState();
    switch (configuration_.alarm_mode) {
      case Configuration::kAlarmEnable:
        if (state == AlarmState::kDisabled) ups.EnableAlarm();
        break;
      case Configuration::kAlarmDisable:
        if (state != AlarmState::kDisabled) ups.DisableAlarm();
        break;
      case Configuration::kAlarmOccasion:
        if (configuration_.quiet_period) return ScheduleAlarmPeriod();
        if (state == AlarmState::kDisabled) ups.EnableAlarm();
        break;
      default:
        break;
    }
    return true;
  } catch (...) {
    ReportDeviceLost();
    return false;
  }
}

bool Service::AdoptUpsAlarmState() {
  try {
    const int state = ups_->GetAlarmState();
    const int before = configuration_.alarm_mode;
    if (state == AlarmState::kDisabled && before != Configuration::kAlarmDisable) {
      configuration_.alarm_mode = Configuration::kAlarmDisable;
    } else if (state == AlarmState::kEnabled && before != Configuration::kAlarmEnable) {
      configuration_.alarm_mode = Configuration::kAlarmEnable;
    }
    if (configuration_.alarm_mode != before) {
      DebugLogger::Instance().Log("AdoptUpsAlarmState(): alarm mode " + std::to_string(configuration_.alarm_mode) +
                                  " taken from the UPS");
      SaveConfiguration();
    }
    return true;
  } catch (...) {
    ReportDeviceLost();
    return false;
  }
}

bool Service::ScheduleAlarmPeriod() {
  const std::int64_t now = WallNow();
  const int t = SecondsAfterLocalMidnight();
  const int start = configuration_.period_from;
  const int end = configuration_.period_to;
  // A period that ends when it starts holds no time: the alarm stays
  // enabled and there is no boundary to wait for.
  const bool empty = start == end;
  // The period ends at `end`: at that very second it is over, so that the
  // end timer's own evaluation enables the alarm instead of finding the
  // period still running.
  const bool inside = !empty && (start < end ? (start <= t && t < end) : (t >= start || t < end));
  auto delay_to = [now](int boundary) {
    return static_cast<std::uint64_t>(LocalClock::SecondsUntil(now, boundary)) * 1000;
  };
  try {
    auto& ups = *ups_;
    if (inside) {
      if (ups.GetAlarmState() != AlarmState::kDisabled) ups.DisableAlarm();
      timers_.alarm_period_end.Start(delay_to(end));
    } else {
      if (ups.GetAlarmState() == AlarmState::kDisabled) ups.EnableAlarm();
      if (!empty) timers_.alarm_period_start.Start(delay_to(start));
    }
    return true;
  } catch (...) {
    ReportDeviceLost();
    return false;
  }
}

void Service::OnTimerAlarmPeriod(bool period_starts) {
  try {
    auto& ups = *ups_;
    const int state = ups.GetAlarmState();
    if (period_starts && state != AlarmState::kDisabled) ups.DisableAlarm();
    if (!period_starts && state == AlarmState::kDisabled) ups.EnableAlarm();
  } catch (...) {
    ReportDeviceLost();
    return;
  }
  ScheduleAlarmPeriod();
}

}  // namespace veltrix::kelvo::daemon
