/*
 * Implements a contact-closure UPS on top of UpsImpBase. DoExamine opens the channel, turns RTS
 * and TxD off, creates the line procedures and starts polling. Each Refresh, under the device
 * lock, checks the dry contact and reads the status. It also decides once whether the contacts can
 * be verified through pin 3, and stores the two flags that the getters return. A shutdown runs on
 * a timer that calls OnShutdownTick each second until the line sequence reports it finished. The
 * Ups operations each call CheckAlive(true) first, so a lost UPS throws instead of answering.
 */
#include "ups/serialups/V0Ups.h"

#include "system/ScopedLock.h"
#include "system/DebugLogger.h"
#include "utility/Timer.h"
#include "utility/TimerableHandler.h"

namespace veltrix::ups::base::serialups {

using rs232::Comm;

V0Ups::V0Ups(std::shared_ptr<device::Device> device, protocol::v0::LineRequest::Pause pause)
    : UpsImpBase(std::move(device)), pause_(std::move(pause)) {}

V0Ups::~V0Ups() {
  {
    // The timer is removed under the lock, so it cannot overlap a tick that holds the lock.
    system::ScopedLock lock(device_lock());
    StopShutdownTimer();
  }
  // The polling thread is stopped before lines_ and the flags are destroyed, so no Refresh or tick
  // can reach them afterwards.
  StopPolling();
}

void V0Ups::Log(const std::string& line) { system::DebugLogger::Instance().Log("V0Ups: " + line); }

bool V0Ups::DoExamine() {
  if (!AttachComm()) return false;
  bool ok = false;
  {
    system::ScopedLock lock(device_lock());
    // If the lines cannot be turned off, StartPolling(false) releases the channel and the
    // examination fails.
    ok = comm()->SetLines(Comm::kRts | Comm::kTxd, false);
    lines_ = std::make_unique<protocol::v0::LineRequest>(*comm(), pause_);
  }
  return StartPolling(ok);
}

bool V0Ups::Refresh() {
  system::ScopedLock lock(device_lock());
  // lines_ is null when no examination has created it; such a UPS counts as lost.
  if (!lines_) return false;
  bool dry = false;
  if (!lines_->VerifyDryContact(dry)) return false;
  if (!dry) {
    Log("not a pur dry-contact type UPS");
    return false;
  }
  protocol::v0::LineRequest::Status status;
  if (!lines_->QueryStatus(status)) return false;
  // The verdict is decided once, on the first poll that reports a failure or a low battery. When
  // the status already confirms pin 3, the extra check is skipped.
  if (verdict_.load() == kUndecided && (status.utility_failure || status.battery_low)) {
    if (status.pin3_confirmed) {
      verdict_.store(kDetectionWorks);
    } else {
      bool works = false;
      if (!lines_->VerifyPin3Works(works)) return false;
      verdict_.store(works ? kDetectionWorks : kDetectionFails);
      Log(works ? "verify detect is works: works" : "verify detect is works: does not work");
    }
  }
  // Open contacts lose the UPS unless the verdict is "fails" and the previous poll reported a low
  // battery. battery_low_ still holds that earlier value here, because it is only updated below.
  if (!status.contacts_connected) {
    switch (verdict_.load()) {
      case kUndecided:
        Log("defect no yet decide, dry-contact disconnect");
        return false;
      case kDetectionWorks:
        Log("no defect, dry-contact disconnect");
        return false;
      default:
        // Contacts that cannot be checked through pin 3 look disconnected
        // whenever both report; that is believed only after a low battery.
        if (!battery_low_.load()) {
          Log("not low battery conditon, dry-contact disconnect");
          return false;
        }
    }
  }
  // The new values are compared before they are stored, so only changes are logged.
  if (status.utility_failure != utility_failure_.load()) Log(status.utility_failure ? "p.f occur" : "p.f restore");
  if (status.battery_low != battery_low_.load()) Log(status.battery_low ? "l.b occur" : "l.b restore");
  utility_failure_.store(status.utility_failure);
  battery_low_.store(status.battery_low);
  Log("polling dry-contact connection normal");
  return true;
}

void V0Ups::StartShutdown() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  // A second request while a shutdown runs is ignored, which keeps the first request's mode and
  // tick count.
  if (shutdown_state_.load() == kShutdownRunning) return;
  shutdown_state_.store(kShutdownRunning);
  shutdown_tick_ = 0;
  // The mode is fixed at the start from the last polled utility flag and does not follow later
  // polls.
  battery_mode_ = utility_failure_.load();
  // The first tick is due at once (delay 0), then one every kShutdownTickMs.
  shutdown_timer_ = utility::TimerableHandler<V0Ups>::Start(this, &V0Ups::OnShutdownTick, 0, kShutdownTickMs, 0);
}

void V0Ups::StopShutdownTimer() {
  // A negative id means that no timer is armed.
  if (shutdown_timer_ >= 0) utility::Timer::Instance().Remove(shutdown_timer_);
  shutdown_timer_ = -1;
}

void V0Ups::OnShutdownTick(int /*id*/) {
  system::ScopedLock lock(device_lock());
  // A tick that arrives after a cancel or after the finish does nothing.
  if (shutdown_state_.load() != kShutdownRunning || !lines_) return;
  bool finished = false;
  // A failed line step is left to the next poll, which finds the lines gone.
  if (!lines_->ShutdownStep(battery_mode_, shutdown_tick_, finished)) return;
  Log("shutdown tick " + std::to_string(shutdown_tick_));
  // The step index advances only after a successful step, so a failed step is retried at the same
  // index on the next tick.
  ++shutdown_tick_;
  if (finished) {
    shutdown_state_.store(kShutdownFinished);
    Log("change shutdown state to SHUTDOWN_STATE_DOZE");
    StopShutdownTimer();
  }
}

bool V0Ups::IsSupported(UpsFeature feature) {
  CheckAlive(true);
  return feature == UpsFeature::SimpleLevel;
}

std::string V0Ups::GetModelName() {
  CheckAlive(true);
  return {};
}
std::string V0Ups::GetSerialNumber() {
  CheckAlive(true);
  return {};
}
std::string V0Ups::GetBatteryType() {
  CheckAlive(true);
  return {};
}
std::string V0Ups::GetFirmwareVersion() {
  CheckAlive(true);
  return {};
}

// These are values a contact-closure UPS cannot report: each checks that the UPS is alive, then
// answers 0.
#define V0_ZERO(Name)   \
  int V0Ups::Name() {   \
    CheckAlive(true);   \
    return 0;           \
  }
V0_ZERO(GetRatedBatteryVoltage)
V0_ZERO(GetRatedInputVoltage)
V0_ZERO(GetRatedPower)
V0_ZERO(GetLowBatteryCapacity)
V0_ZERO(GetLowRuntime)
V0_ZERO(GetLowTransferVoltage)
V0_ZERO(GetHighTransferVoltage)
V0_ZERO(GetVoltageSensitivity)
V0_ZERO(GetInputVoltage)
V0_ZERO(GetBatteryVoltage)
V0_ZERO(GetLoadPercent)
V0_ZERO(GetInputConditionCode)
V0_ZERO(GetRuntime)
V0_ZERO(GetAlarmState)
V0_ZERO(GetOutputCountdown)
#undef V0_ZERO

#define V0_NO_EFFECT(Name, ...) \
  void V0Ups::Name(__VA_ARGS__) { CheckAlive(true); }
V0_NO_EFFECT(SetLowBatteryCapacity, int)
V0_NO_EFFECT(SetLowRuntime, int)
V0_NO_EFFECT(SetLowTransferVoltage, int)
V0_NO_EFFECT(SetHighTransferVoltage, int)
V0_NO_EFFECT(SetVoltageSensitivity, int)
V0_NO_EFFECT(DisableAlarm)
V0_NO_EFFECT(EnableAlarm)
V0_NO_EFFECT(MuteAlarm)
V0_NO_EFFECT(StartQuickTest)
V0_NO_EFFECT(AbortTest)
V0_NO_EFFECT(StartDeepTest)
V0_NO_EFFECT(ResetTest)
#undef V0_NO_EFFECT

#define V0_FALSE(Name)  \
  bool V0Ups::Name() {  \
    CheckAlive(true);   \
    return false;       \
  }
V0_FALSE(IsTransferVoltageAdjustable)
V0_FALSE(IsOverload)
V0_FALSE(IsBoosting)
V0_FALSE(IsBucking)
V0_FALSE(IsInputFrequencyFail)
V0_FALSE(IsCharging)
V0_FALSE(IsFullyCharged)
#undef V0_FALSE

ValueRange V0Ups::GetLowRuntimeRange() {
  CheckAlive(true);
  return ValueRange{0, 0};
}
std::vector<int> V0Ups::GetLowTransferVoltageChoices() {
  CheckAlive(true);
  return {};
}
std::vector<int> V0Ups::GetHighTransferVoltageChoices() {
  CheckAlive(true);
  return {};
}

int V0Ups::GetOutputVoltage() {
  CheckAlive(true);
  return 1;
}
bool V0Ups::IsBatteryPresent() {
  CheckAlive(true);
  return true;
}
bool V0Ups::IsAcPresent() {
  CheckAlive(true);
  return !utility_failure_.load();
}
bool V0Ups::IsDischarging() {
  CheckAlive(true);
  return utility_failure_.load();
}
bool V0Ups::IsBatteryLow() {
  CheckAlive(true);
  return battery_low_.load();
}
bool V0Ups::IsRuntimeLow() {
  CheckAlive(true);
  return battery_low_.load();
}
int V0Ups::GetBatteryCapacity() {
  CheckAlive(true);
  // There are only two levels: 0 after a low-battery report, otherwise 1.
  return battery_low_.load() ? 0 : 1;
}
int V0Ups::GetTestResult() {
  CheckAlive(true);
  return 6;
}

// The requested delays are dropped; all three requests start the same sequence.
void V0Ups::ShutdownOutput(int /*delay_s*/) { StartShutdown(); }
void V0Ups::ShutdownOutputStayOff(int /*delay_s*/) { StartShutdown(); }
void V0Ups::ShutdownOutputAndRestart(int /*off_delay_s*/, int /*on_delay_s*/) { StartShutdown(); }

void V0Ups::CancelShutdownOutput() {
  CheckAlive(true);
  system::ScopedLock lock(device_lock());
  // The state returns to none even after a finished sequence, which allows a new StartShutdown.
  shutdown_state_.store(kShutdownNone);
  StopShutdownTimer();
}

int V0Ups::GetOutputCountdownState() {
  CheckAlive(true);
  // The answer is one of the kShutdown constants.
  return shutdown_state_.load();
}

}  // namespace veltrix::ups::base::serialups
