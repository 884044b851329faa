// Service: how the power monitor is paced. A change the UPS tells of is read
// at once; the periodic reading runs only while something needs it
// (MonitorPacing).

#include "daemon/Service.h"

namespace veltrix::kelvo::daemon {

void Service::HandleUpsValuesChanged() {
  change_relay_->Taken();
  OnUpsValuesChanged();
}

void Service::OnUpsValuesChanged() {
  // Only while monitoring runs (its next reading is armed): not while a UPS
  // connects or is lost, nor while the machine sleeps.
  if (ups_->IsDummy() || device_unusable_ || !timers_.device_monitor.IsRunning()) return;
  if (!MonitorPacing::LooksAtChange(PacingState())) return;
  OnTimerDeviceMonitor();
}

MonitorPacing::State Service::PacingState() {
  MonitorPacing::State state;
  auto& ups = *ups_;
  state.reports_changes = ups.ReportsChanges();
  state.counting = poll_counter_ != 0 || test_running_ || previous_in_progress_;
  state.on_battery = IsFailure(condition_);
  state.commands_running = !external_commands_.empty();
  state.to_silence_limit_ms = ups.MillisecondsToSilenceLimit();
  try {
    state.on_battery = state.on_battery || ups.IsDischarging();
  } catch (...) {
    // The UPS is going: the next periodic reading finds it lost.
    state.counting = true;
  }
  return state;
}

unsigned Service::NextMonitorLook(unsigned polling_ms) { return MonitorPacing::NextLook(PacingState(), polling_ms); }

}  // namespace veltrix::kelvo::daemon
