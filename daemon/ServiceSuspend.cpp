// Service: freezing before the machine suspends or shuts down, and finding
// the UPS again after resume.

#include "daemon/Service.h"
#include "system/DebugLogger.h"
#include "ups/base/AlarmState.h"

namespace veltrix::kelvo::daemon {

using ups::base::AlarmState;
using system::DebugLogger;

namespace {
// Power events of the sleep notices.
constexpr long kQuerySuspend = 0;
// OnPowerBroadcast matches these codes, and it handles kQuerySuspendFailed as a resume.
constexpr long kQuerySuspendFailed = 2;
constexpr long kSuspend = 4;
constexpr long kResumeCritical = 6;
constexpr long kResumeSuspend = 7;
}  // namespace

void Service::UsePowerManagement(std::unique_ptr<system::PowerManagement> power) {
  power_ = std::move(power);
  // Without a power management object, no sleep notice is registered.
  if (!power_) return;
  // The notice may arrive on another thread, so each reaction is posted and runs on the service's
  // queue thread.
  power_->SetSleepNotice([this](bool sleeping) {
    if (sleeping) {
      Post([this] { OnBeforeEnterSuspend(); });
    } else {
      Post([this] { OnAfterResumeSuspend(); });
    }
  });
}

bool Service::FreezeBeforeSuspend() {
  DebugLogger::Instance().Log("FreezeBeforeSuspend(): monitoring stops");
  timers_.device_monitor.Stop();
  shutdown_reason_ = 0;
  shutdown_state_ = kShutdownNone;
  battery_critical_ = false;
  // A countdown of the procedure must not run out after resume.
  timers_.shutdown_warn.Stop();
  timers_.shutdown_hold.Stop();
  timers_.shutdown_command_polling.Stop();
  // Clearing the deadlines along with stopping the timers leaves no countdown state to carry past
  // resume.
  deadlines_.fill(0);
  // Recording kNormal closes any open outage record, so an outage that goes on after resume is
  // recorded as a new one.
  RecordPowerCondition(kNormal);
  condition_ = kNormal;
  failure_clock_ = 0;
  timers_.communicate_lost.Stop();
  timers_.preserve.Stop();
  timers_.keep_run.Stop();
  runtime_low_ = false;
  timers_.external_command.Stop();
  try {
    auto& ups = *ups_;
    // In occasion mode the UPS alarm is disabled before sleeping unless it already is. An
    // exception from the UPS reports it lost and returns false.
    if (configuration_.alarm_mode == Configuration::kAlarmOccasion && ups.GetAlarmState() != AlarmState::kDisabled) {
      ups.DisableAlarm();
    }
  } catch (...) {
    ReportDeviceLost();
    return false;
  }
  return true;
}

void Service::OnBeforeEnterSuspend() {
  // The machine goes down as the system action asked.
  awaiting_system_action_ = false;
  timers_.system_action_watch.Stop();
  FreezeBeforeSuspend();
  // This is set even when the freeze failed, and the device stays unusable until a resume
  // reconnects it.
  device_unusable_ = true;
}

void Service::OnAfterResumeSuspend() {
  DebugLogger::Instance().Log("OnAfterResumeSuspend(): searching for the UPS again");
  // The reconnection is posted, so it runs on the queue thread after the work already queued.
  Post([this] { OnDeviceTryConnect(); });
}

long Service::OnPowerBroadcast(int, long power_event, long) {
  switch (power_event) {
    case kQuerySuspend:
      OnBeforeEnterSuspend();
      // Only the suspend query returns 1, granting it. Every other event returns 0.
      return 1;
    case kSuspend:
      DebugLogger::Instance().Log("OnPowerBroadcast(): the machine suspends");
      OnBeforeEnterSuspend();
      return 0;
    case kQuerySuspendFailed:
    case kResumeCritical:
    case kResumeSuspend:
      DebugLogger::Instance().Log("OnPowerBroadcast(): the machine resumed");
      OnAfterResumeSuspend();
      return 0;
    default:
      return 0;
  }
}

long Service::OnShutdownNotice(int, long, long) {
  DebugLogger::Instance().Log("OnShutdownNotice(): the machine shuts down");
  // A shutdown notice freezes the service the same way a suspend does.
  OnBeforeEnterSuspend();
  return 0;
}

}  // namespace veltrix::kelvo::daemon
