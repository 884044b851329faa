// Service: the shutdown procedure (warn, hold, done), the UPS output-off
// command, the system action and the external command.

#include <sys/stat.h>

#include <algorithm>

#include "daemon/OperatorAlert.h"
#include "daemon/Service.h"
#include "system/System.h"
#include "system/posix/Syscall.h"
#include "ups/base/OutputCountdownState.h"
#include "system/DebugLogger.h"

namespace veltrix::kelvo::daemon {

using ups::base::OutputCountdownState;
using system::DebugLogger;

namespace {

// Gives a readable reason name, used only in the log.
const char* ReasonName(int reason) {
  switch (reason) {
    case Service::kReasonPowerOutage: return "power outage";
    case Service::kReasonBatteryCritical: return "battery critical";
    case Service::kReasonCommunicationLost: return "communication lost";
    case Service::kReasonSchedule: return "schedule";
    default: return "none";
  }
}

// Whether `path` may be run as the external command: an absolute path to a
// regular, executable file that only its owner (root or this service's
// user) can change, and that the command line carries as one word. A
// command that others could rewrite would run their code with the service's
// rights.
bool IsSafeCommand(const std::string& path, std::string& why) {
  // A relative path would depend on the working directory, so it is rejected.
  if (path.empty() || path[0] != '/') {
    why = "not an absolute path";
    return false;
  }
  // The path is passed as a single word on the command line, so quotes, tabs and newlines are
  // rejected outright.
  if (path.find_first_of("\"\t\n") != std::string::npos) {
    why = "quotes or control characters in the path";
    return false;
  }
  // A path that cannot be stat'ed is reported as missing, whatever the cause.
  auto status = system::posix::sys::StatPath(path);
  if (!status.ok()) {
    why = "missing";
    return false;
  }
  const struct stat& s = status.value;
  // The file must be a regular file with its owner's execute bit set.
  if (!S_ISREG(s.st_mode) || (s.st_mode & S_IXUSR) == 0) {
    why = "not an executable file";
    return false;
  }
  // Any group or world write bit rejects the file, even when its owner is acceptable.
  if ((s.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    why = "writable by others";
    return false;
  }
  const uid_t self = system::posix::sys::GetEffectiveUserId();
  // Only root or the service's effective user may own the file.
  if (s.st_uid != 0 && s.st_uid != self) {
    why = "owned by another user";
    return false;
  }
  return true;
}

}  // namespace

// The warning, in seconds, for each reason. ShutdownProcedureOccur adds 3 s to it. An unknown
// reason gets 0.
int Service::WarningTime(int reason) const {
  switch (reason) {
    case kReasonPowerOutage: return shutdown_settings_.power_outage_warning_sustained;
    case kReasonBatteryCritical: return shutdown_settings_.battery_critical_warning_sustained;
    case kReasonCommunicationLost: return shutdown_settings_.communicate_lost_warning_sustained;
    case kReasonSchedule: return shutdown_settings_.schedule_lead_time;
    default: return 0;
  }
}

// Runs only under the preserve runtime method. If the battery is already critical, that reason is
// used in place of the outage.
void Service::OnTimerPreserveExpired() {
  if (configuration_.runtime_method != Configuration::kPreserve) return;
  DebugLogger::Instance().Log("OnTimerPreserveExpired(): preserve time is over");
  ShutdownProcedureOccur(battery_critical_ ? kReasonBatteryCritical : kReasonPowerOutage);
}

// Runs only under the keep-run method, and picks the reason the same way as the preserve timer.
void Service::OnTimerKeepRunExpired() {
  if (configuration_.runtime_method != Configuration::kKeepRun) return;
  DebugLogger::Instance().Log("OnTimerKeepRunExpired(): keep-run limit reached");
  ShutdownProcedureOccur(battery_critical_ ? kReasonBatteryCritical : kReasonPowerOutage);
}

void Service::OnTimerCommunicateLostTimeout() {
  DebugLogger::Instance().Log("OnTimerCommunicateLostTimeout(): the UPS stayed away");
  ShutdownProcedureOccur(kReasonCommunicationLost);
}

// Only the three schedule modes with a switch-on start a procedure. In every other mode the
// scheduled time starts none.
void Service::OnTimerScheduleAction() {
  const int mode = product_.schedule_support;
  if (mode == Product::kScheduleOffOn || mode == Product::kScheduleLongOffOn || mode == Product::kScheduleLongOffLongOn) {
    DebugLogger::Instance().Log("OnTimerScheduleAction(): scheduled switch-off");
    ShutdownProcedureOccur(kReasonSchedule);
  }
}

// Rejected here are reasons outside 1 to 4, the reason already counting down, and any trigger
// during hold or done. Abort and none accept a trigger, so a cancelled procedure can start again.
void Service::ShutdownProcedureOccur(int reason) {
  if (reason < kReasonPowerOutage || reason > kReasonSchedule || reason == shutdown_reason_ ||
      shutdown_state_ == kShutdownHold || shutdown_state_ == kShutdownDone) {
    return;
  }
  // Set before the priority checks, so a trigger those checks turn down still leaves the state at
  // warn and clears the failed action.
  shutdown_state_ = kShutdownWarn;
  failed_action_ = kActionNone;
  // Which reason may take over the one already counting down.
  if (shutdown_reason_ == kReasonPowerOutage && reason != kReasonBatteryCritical &&
      reason != kReasonCommunicationLost) {
    return;
  }
  if (shutdown_reason_ == kReasonBatteryCritical) return;
  if (shutdown_reason_ == kReasonCommunicationLost && reason != kReasonBatteryCritical) return;

  const std::uint64_t now = TickSeconds();
  // Each reason keeps its own deadline, the time of the trigger plus its warning plus 3 s.
  // Example: an outage warning of 10 s triggered at t ends its warning at t + 13.
  deadlines_[static_cast<std::size_t>(reason)] =
      now + static_cast<std::uint64_t>(std::max(WarningTime(reason), 0)) + 3;
  int chosen = 0;
  // The earliest deadline wins. On a tie the lower reason number wins because the comparison is
  // strict. Example: an outage at t (deadline t + 13) and comm lost at t + 1 with 2 s (deadline t
  // + 6) make comm lost the reason.
  for (int r = kReasonPowerOutage; r <= kReasonSchedule; ++r) {
    const std::uint64_t deadline = deadlines_[static_cast<std::size_t>(r)];
    if (deadline != 0 && (chosen == 0 || deadline < deadlines_[static_cast<std::size_t>(chosen)])) chosen = r;
  }
  // If the earlier reason still wins, its running timer is left alone and the remaining warning
  // does not restart.
  if (chosen == shutdown_reason_) return;
  shutdown_reason_ = chosen;
  const std::uint64_t deadline = deadlines_[static_cast<std::size_t>(chosen)];
  // The timer gets the time left to the deadline, never less than zero.
  const std::uint64_t delay = deadline > now ? deadline - now : 0;
  DebugLogger::Instance().Log(std::string("ShutdownProcedureOccur(): take active, reason ") + ReasonName(chosen) +
                              ", warning for " + std::to_string(delay) + " s");
  timers_.shutdown_warn.Start(delay * 1000);
}

// Deadlines are cleared on entering the hold, so a later procedure computes them anew.
void Service::OnTimerShutdownWarnExpired() {
  DebugLogger::Instance().Log("OnTimerShutdownWarnExpired(): warning over, hold for " +
                              std::to_string(kHoldMilliseconds / 1000) + " s");
  shutdown_state_ = kShutdownHold;
  deadlines_.fill(0);
  timers_.shutdown_hold.Start(kHoldMilliseconds);
  PublishNetworkStatus();
}

// Restarting the hold timer grants another full hold. Outside the hold this does nothing.
void Service::ExtendShutdownHold() {
  if (shutdown_state_ != kShutdownHold) return;
  DebugLogger::Instance().Log("ExtendShutdownHold(): hold extended");
  timers_.shutdown_hold.Start(kHoldMilliseconds);
}

// Only a warning or a hold can be cancelled. Setting the reason to 0 lets any reason start a fresh
// warning afterwards.
void Service::CancelShutdownProcedure() {
  if (shutdown_state_ != kShutdownWarn && shutdown_state_ != kShutdownHold) return;
  DebugLogger::Instance().Log("CancelShutdownProcedure(): shutdown aborted");
  shutdown_state_ = kShutdownAbort;
  shutdown_reason_ = 0;
  timers_.shutdown_warn.Stop();
  deadlines_.fill(0);
  timers_.shutdown_hold.Stop();
  PublishNetworkStatus();
}

// Hibernation needs the configuration to ask for it, the shutdown settings not to suppress it, and
// a power backend that allows it at the moment of asking.
bool Service::WillHibernate() const {
  return configuration_.hibernate && !shutdown_settings_.hibernate_suppress && power_ &&
         power_->IsHibernationAllowed();
}

void Service::OnTimerShutdownHoldExpired() {
  DebugLogger& log = DebugLogger::Instance();
  const int reason = shutdown_reason_;
  // From here on the state is done, so any trigger is refused until a later step sets the state
  // back to none.
  shutdown_reason_ = 0;
  shutdown_state_ = kShutdownDone;
  // Cleared so that the polling step waits only for a command sent in this procedure.
  output_off_sent_ = false;
  const ShutdownSettings& s = shutdown_settings_;
  // Asked now, not earlier: the system may have lost the means to hibernate
  // since the warning began.
  const bool hibernate = WillHibernate();
  // The enable flag of the chosen action decides. When it is off, neither the UPS nor the machine
  // is switched off.
  if (!(hibernate ? s.hibernate_enable : s.shutdown_enable)) {
    // The procedure ends here; a later outage starts a new one.
    log.Log(std::string("OnTimerShutdownHoldExpired(): done, ") + (hibernate ? "hibernation" : "power-off") +
            " is disabled: no system action");
    shutdown_state_ = kShutdownNone;
    return;
  }
  // Both actions take the reason along, so a scheduled procedure can hand its switch-on time to
  // the UPS.
  if (hibernate ? s.hibernate_ups_off : s.shutdown_ups_off) TurnUpsOutputOff(reason);
  system_action_ = hibernate ? kActionHibernate : kActionPowerOff;
  log.Log(std::string("OnTimerShutdownHoldExpired(): done, the machine will ") +
          (hibernate ? "hibernate" : "power off"));
  // The command polling runs right away and then every 1000 ms, until
  // OnTimerShutdownCmdResultPolling stops it.
  timers_.shutdown_command_polling.Start(0, 1000);
}

void Service::TurnUpsOutputOff(int reason) {
  DebugLogger& log = DebugLogger::Instance();
  // No command goes to an unusable device, and output_off_sent_ stays false.
  if (device_unusable_) {
    log.Log("TurnUpsOutputOff(): the UPS is not usable, no output-off command");
    return;
  }
  // A UPS without an output-off delay is never waited for: its countdown
  // would never start, and the machine would never go down.
  if (!ups_->IsDummy() && !ups_->Offers(ups::base::UpsOffer::OutputOff)) {
    log.Log("TurnUpsOutputOff(): the UPS cannot switch its output off, no output-off command");
    return;
  }
  const ShutdownSettings& s = shutdown_settings_;
  try {
    auto& ups = *ups_;
    const int mode = product_.schedule_support;
    if (reason == kReasonSchedule) {
      // With no next switch-on, or in a mode with no switch-on, the output stays off using the
      // hibernate delay.
      if (schedule_.GetNextSwitchOnTime() == 0 || mode == Product::kScheduleOff || mode == Product::kScheduleLongOff) {
        log.Log("TurnUpsOutputOff(): output off in " + std::to_string(s.hibernate_ups_off_delay) + " s, stays off");
        ups.ShutdownOutputStayOff(s.hibernate_ups_off_delay);
      } else {
        // The on delay is the time to the switch-on, but never less than the off delay, and it is
        // capped to fit an int. Example: a switch-on 7200 s away, reached at the end of a 38 s
        // procedure, gives 7162. One 60 s away leaves 22, which is raised to the off delay.
        const std::int64_t on = std::max<std::int64_t>(
            std::max<std::int64_t>(schedule_.GetNextSwitchOnTime() - WallNow(), 0), s.shutdown_ups_off_delay);
        const int on_delay = static_cast<int>(std::min<std::int64_t>(on, INT32_MAX));
        log.Log("TurnUpsOutputOff(): output off in " + std::to_string(s.shutdown_ups_off_delay) + " s, on in " +
                std::to_string(on_delay) + " s");
        ups.ShutdownOutputAndRestart(s.shutdown_ups_off_delay, on_delay);
      }
      output_off_sent_ = true;
    } else {
      // Every reason other than the schedule uses the hibernate off delay, whichever system action
      // follows.
      log.Log("TurnUpsOutputOff(): output off in " + std::to_string(s.hibernate_ups_off_delay) + " s");
      ups.ShutdownOutput(s.hibernate_ups_off_delay);
      output_off_sent_ = true;
    }
  } catch (...) {
    // Any failure of the UPS call counts as losing the device, and output_off_sent_ stays false.
    ReportDeviceLost();
  }
}

void Service::OnTimerShutdownCmdResultPolling() {
  DebugLogger& log = DebugLogger::Instance();
  // The wait applies only when the service does not judge by runtime and a command was actually
  // sent. Otherwise the system action follows on the first poll.
  if (!judge_by_runtime_ && output_off_sent_) {
    // The simplest UPS kind takes its time; the machine goes down only once
    // the output-off countdown it was sent really runs. A UPS lost meanwhile
    // will never report it: that ends the wait as a failed poll does.
    if (ups_->IsDummy()) {
      log.Log("OnTimerShutdownCmdResultPolling(): the UPS is gone, no system action");
      timers_.shutdown_command_polling.Stop();
      shutdown_state_ = kShutdownNone;
      return;
    }
    try {
      // Until the UPS reports its off countdown, the method returns and the timer polls again a
      // second later.
      if (ups_->GetOutputCountdownState() != OutputCountdownState::kOffCountdown) return;
    } catch (...) {
      log.Log("OnTimerShutdownCmdResultPolling(): the UPS failed, no system action");
      timers_.shutdown_command_polling.Stop();
      shutdown_state_ = kShutdownNone;
      return;
    }
  }
  // The monitoring is frozen before the action, so no reading taken while the machine goes down
  // starts another procedure.
  timers_.shutdown_command_polling.Stop();
  FreezeBeforeSuspend();
  TakeSystemAction(system_action_);
}

// A request the system accepts is followed by a watch timer. A refusal, or a missing power
// backend, leads to ResumeAfterFailedAction.
void Service::TakeSystemAction(int action) {
  DebugLogger& log = DebugLogger::Instance();
  if (!power_) {
    log.Log("TakeSystemAction(): no power management, no system action");
    ResumeAfterFailedAction(action);
    return;
  }
  if (action == kActionHibernate) {
    log.Log("TakeSystemAction(): hibernating");
    if (power_->Hibernate()) {
      awaiting_system_action_ = true;
      timers_.system_action_watch.Start(kSystemActionWatchMilliseconds);
      return;
    }
    // With power-off disabled, a refused hibernation is reported as the failed action and the
    // machine is not powered off.
    if (!shutdown_settings_.shutdown_enable) {
      OperatorAlert::Raise("the system refused to hibernate and power-off is disabled: the computer stays on");
      ResumeAfterFailedAction(kActionHibernate);
      return;
    }
    OperatorAlert::Raise("the system refused to hibernate: powering off instead");
    // The action is replaced in system_action_ as well, so the watch message and any later failure
    // name the power-off.
    action = system_action_ = kActionPowerOff;
  }
  log.Log("TakeSystemAction(): powering off");
  if (power_->PowerOff()) {
    awaiting_system_action_ = true;
    timers_.system_action_watch.Start(kSystemActionWatchMilliseconds);
    return;
  }
  OperatorAlert::Raise("THE SYSTEM REFUSED TO POWER OFF: the computer stays on");
  ResumeAfterFailedAction(kActionPowerOff);
}

void Service::OnTimerSystemActionWatch() {
  // The watch does nothing unless a system action is still being awaited.
  if (!awaiting_system_action_) return;
  awaiting_system_action_ = false;
  OperatorAlert::Raise(std::string("the machine did not go down within ") +
                       std::to_string(kSystemActionWatchMilliseconds / 1000) + " s of the " +
                       (system_action_ == kActionHibernate ? "hibernation" : "power-off") + " request");
  ResumeAfterFailedAction(system_action_);
}

// Records the failed action, which the shutdown poll reports. It also resets state and reason so
// that the next outage starts a new procedure.
void Service::ResumeAfterFailedAction(int action) {
  DebugLogger& log = DebugLogger::Instance();
  failed_action_ = action;
  shutdown_state_ = kShutdownNone;
  shutdown_reason_ = 0;
  // Without a usable UPS there is nothing to cancel or monitor.
  if (ups_->IsDummy() || device_unusable_) {
    // The connection lifecycle arms the monitor when it finds the UPS.
    log.Log("ResumeAfterFailedAction(): monitoring resumes with the next connection");
    return;
  }
  // A sent output-off command is cancelled before monitoring restarts.
  if (output_off_sent_) {
    // Cutting the output would take the computer down without a shutdown.
    try {
      ups_->CancelShutdownOutput();
      output_off_sent_ = false;
      log.Log("ResumeAfterFailedAction(): the UPS output-off countdown is cancelled");
    } catch (...) {
      // A failed cancel counts as losing the device, and the monitor is then not restarted here.
      ReportDeviceLost();
      return;
    }
  }
  OperatorAlert::Raise("monitoring resumes; the next outage countdown starts from the next reading");
  // A zero delay makes the monitor take the next reading at once.
  timers_.device_monitor.Start(0);
}

void Service::RunExternalCommand() {
  DebugLogger& log = DebugLogger::Instance();
  const ExternalCommandSettings& command = shutdown_settings_.external_command;
  // Marked before the checks, so it is true even when the command is refused or fails to start.
  external_command_ran_ = true;
  std::string why;
  if (!IsSafeCommand(command.file_path, why)) {
    log.Log("RunExternalCommand(): not running " + command.file_path + ": " + why);
    return;
  }
  auto process = system::System::Instance().CreateProcess();
  // The command is started detached, with no arguments, in the configured working directory.
  if (!process->Start(command.file_path, "", command.work_dir, system::Process::kDetached)) {
    log.Log("RunExternalCommand(): " + command.file_path + " could not be started");
    return;
  }
  log.Log("RunExternalCommand(): started " + command.file_path + " (process " +
          std::to_string(process->GetProcessId()) + ")");
  // Kept only to be reaped once it ends; the command runs on its own.
  external_commands_.push_back(std::move(process));
}

// Drops every kept process whose poll no longer reports it as running.
void Service::ReapExternalCommands() {
  std::erase_if(external_commands_,
                [](const std::unique_ptr<system::Process>& p) { return p->Poll() != system::Process::kRunning; });
}

}  // namespace veltrix::kelvo::daemon
