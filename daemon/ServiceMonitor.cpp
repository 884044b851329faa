// Service: the power monitor. Each poll classifies the input power, follows
// the start and the end of a power failure, arms the timers that lead to a
// shutdown, and follows the UPS's configuration changes and self-test.

#include <algorithm>

#include "daemon/Service.h"
#include "ups/base/TestResult.h"
#include "system/DebugLogger.h"

namespace veltrix::kelvo::daemon {

using ups::base::TestResult;
using ups::base::UpsFeature;
using system::DebugLogger;

namespace {

// Below this the input counts as absent.
constexpr int kBlackoutVolts = 60;

// Turns the configured polling rate into the monitor's interval in milliseconds. A zero or
// negative rate falls back to 1000, so 0 gives 1000 and 250 stays 250.
unsigned Positive(int milliseconds) { return milliseconds > 0 ? static_cast<unsigned>(milliseconds) : 1000u; }

// Converts seconds to timer milliseconds and clamps a negative count to zero: -5 gives 0, and 30
// gives 30000.
std::uint64_t Milliseconds(std::int64_t seconds) { return static_cast<std::uint64_t>(std::max<std::int64_t>(seconds, 0)) * 1000; }

// Names a condition for the log lines. Any value outside the listed constants reads "unknown".
const char* ConditionName(int condition) {
  switch (condition) {
    case Service::kNormal: return "normal";
    case Service::kBlackout: return "blackout";
    case Service::kUnderVoltage: return "under voltage";
    case Service::kOverVoltage: return "over voltage";
    case Service::kBoost: return "boost";
    case Service::kBuck: return "buck";
    case Service::kFrequencyFailure: return "frequency failure";
    default: return "unknown";
  }
}

}  // namespace

// Starts from the stored condition, so a branch that sets nothing keeps the last poll's result. On
// battery, a UPS with the condition-code feature decides first. Otherwise, mains still present is
// checked, then the input voltage against the blackout floor and the rated voltage. poll_counter_
// debounces the slower verdicts and is reset only when the UPS leaves battery.
int Service::ClassifyInput(ups::base::Ups& ups) {
  int condition = condition_;
  const bool discharging = ups.IsDischarging();
  const bool ac_present = ups.IsAcPresent();
  if (discharging) {
    const int volts = ups.GetInputVoltage();
    if (ups.IsSupported(UpsFeature::InputConditionCode)) {
      // Code 5 is the UPS's "input frequency out of range": on battery
      // because of it, the load needs the outage protection.
      switch (ups.GetInputConditionCode()) {
        case 0: condition = kNormal; break;
        case 1: condition = kUnderVoltage; break;
        case 2: condition = kOverVoltage; break;
        case 3: condition = kBlackout; break;
        case 4: case 5: condition = kFrequencyFailure; break;
        // An unknown code leaves the condition as it was, so code 9 after over voltage stays over
        // voltage.
        default: break;
      }
      // The voltage floor overrides the code, so a code for over voltage at 0 V still gives a
      // blackout.
      if (volts < kBlackoutVolts) condition = kBlackout;
    } else if (ac_present) {
      // On battery although the mains is there: the UPS's own self-test, or
      // an input it does not accept.
      const int code = ups.GetTestResult();
      if (code == TestResult::kInProgress) {
        condition = kNormal;
      } else if (previous_ac_present_) {
        // test_ended_ latches when the previous poll saw a test in progress and this one does not.
        // It is cleared only once the UPS leaves battery.
        if (last_test_code_ == TestResult::kInProgress) test_ended_ = true;
        if (!test_ended_ && poll_counter_ >= 5) condition = kFrequencyFailure;
        if (test_ended_ && poll_counter_ >= 3) condition = kBlackout;
        ++poll_counter_;
      }
      // Kept for the next poll's test_ended_ check. It is also stored on a poll whose previous
      // mains was absent, where the counter did not move.
      last_test_code_ = code;
    } else if (volts < kBlackoutVolts) {
      condition = kBlackout;
    } else if (volts < ups.GetRatedInputVoltage()) {
      // Pre-increment: the first poll below rated voltage brings the counter to 1 and keeps the
      // old condition; the second brings it to 2 and gives under voltage.
      if (++poll_counter_ >= 2) condition = kUnderVoltage;
    } else if (volts > ups.GetRatedInputVoltage()) {
      // Exactly the rated voltage is neither under nor over, and only then is the frequency flag
      // looked at.
      condition = kOverVoltage;
    } else if (ups.IsSupported(UpsFeature::InputFrequencyFail) && ups.IsInputFrequencyFail()) {
      condition = kFrequencyFailure;
    }
  } else {
    // Off battery, the counter and the test latch are reset, so debouncing starts over at the next
    // time on battery.
    condition = kNormal;
    poll_counter_ = 0;
    if (test_ended_) {
      test_ended_ = false;
      last_test_code_ = TestResult::kNoTestRun;
    }
    if (ups.IsSupported(UpsFeature::Boost) && ups.IsBoosting()) condition = kBoost;
    // Checked after boost, so buck wins when the UPS reports both.
    if (ups.IsSupported(UpsFeature::Buck) && ups.IsBucking()) condition = kBuck;
  }
  previous_ac_present_ = ac_present;
  return condition;
}

// Runs on the poll that enters a failure. The preserve countdown is armed only when outage
// shutdown is enabled, while the external command's timing is worked out regardless.
void Service::OnPowerFailureBegins(ups::base::Ups& ups) {
  DebugLogger& log = DebugLogger::Instance();
  const ShutdownSettings& s = shutdown_settings_;
  const bool preserve = configuration_.runtime_method == Configuration::kPreserve;
  log.Log(std::string("OnTimerDeviceMonitor(): power failure occured, start counting (") +
          (preserve ? "preserve " + std::to_string(configuration_.preserve_time) + " s)"
                    : "keep run " + std::to_string(configuration_.keep_run_time) + " s)"));
  if (s.power_outage_shutdown) timers_.preserve.Start(Milliseconds(configuration_.preserve_time));
  // external_command_ran_ is cleared so that the runtime-driven start in OnPowerFailureContinues
  // may fire once in this failure.
  failure_clock_ = TickSeconds();
  external_command_ran_ = false;
  const ExternalCommandSettings& command = s.external_command;
  if (!command.enable) return;
  // -1 means no command timer is armed at the failure's start.
  std::int64_t delay = -1;
  if (preserve) {
    if (command.delay == -1) {
      // No fixed delay: the command gets its duration before the preserve time ends, so 300 − 10 =
      // 290 s.
      delay = configuration_.preserve_time - command.duration;
    } else {
      delay = configuration_.preserve_time - command.delay - command.duration;
      // A fixed delay is kept only if delay plus duration fits. 300 − 100 − 10 = 190 > 0 keeps
      // 100. 300 − 295 − 10 = −5 stays negative and is clamped to 0 below, so the command runs at
      // once.
      if (delay > 0) delay = command.delay;
    }
    delay = std::max<std::int64_t>(delay, 0);
  } else if (command.delay != -1) {
    const int left = ups.GetRuntime() - configuration_.keep_run_time;
    // The runtime left above the keep-run time decides. Runtime 1800 with keep-run 300 leaves 1500
    // ≥ 100 + 10, so the delay is 100 s. Runtime 350 leaves 50 < 110, so the command runs at once.
    // Keep-run without a fixed delay stays −1.
    delay = left < command.delay + command.duration ? 0 : command.delay;
  }
  if (delay >= 0) {
    log.Log("OnTimerDeviceMonitor(): external command in " + std::to_string(delay) + " s");
    timers_.external_command.Start(Milliseconds(delay));
  }
}

// Every countdown stops and the low and critical flags fall, so the next failure's first
// OnPowerFailureContinues poll sees fresh rising edges. failure_clock_ returns to 0.
void Service::OnPowerFailureEnds() {
  DebugLogger::Instance().Log("OnTimerDeviceMonitor(): power is back, stop counting");
  timers_.preserve.Stop();
  timers_.keep_run.Stop();
  battery_critical_ = false;
  runtime_low_ = false;
  failure_clock_ = 0;
  timers_.external_command.Stop();
  CancelShutdownProcedure();
}

// Acts only on edges. The keep-run countdown starts when the UPS's runtime-low flag rises and
// stops when it falls, lasting the sustained time from the shutdown settings; a flag_sustained of
// 20 gives 20000 ms.
void Service::OnPowerFailureContinues(ups::base::Ups& ups) {
  DebugLogger& log = DebugLogger::Instance();
  const ShutdownSettings& s = shutdown_settings_;
  if (s.power_outage_shutdown) {
    const bool low = ups.IsRuntimeLow();
    if (low && !runtime_low_) {
      log.Log("OnTimerDeviceMonitor(): runtime low, keep-run countdown " +
              std::to_string(s.power_outage_flag_sustained) + " s");
      timers_.keep_run.Start(Milliseconds(s.power_outage_flag_sustained));
    } else if (!low && runtime_low_) {
      log.Log("OnTimerDeviceMonitor(): runtime no longer low, keep-run countdown cancelled");
      timers_.keep_run.Stop();
    }
    runtime_low_ = low;
  }
  // judge_by_runtime_ chooses between two tests: the remaining runtime against the configured
  // critical runtime, or the UPS's own battery-low flag.
  const bool critical =
      judge_by_runtime_ ? ups.GetRuntime() <= s.battery_critical_runtime_remaining : ups.IsBatteryLow();
  // On the rising edge only, and with both shutdown switches on, both countdowns restart at zero,
  // so either fires at its next timer run.
  if (critical && !battery_critical_ && s.power_outage_shutdown && s.battery_critical_shutdown) {
    log.Log("OnTimerDeviceMonitor(): battery critical, shutting down now");
    timers_.preserve.Start(0);
    timers_.keep_run.Start(0);
  }
  battery_critical_ = critical;
  const ExternalCommandSettings& command = s.external_command;
  // Keep-run without a fixed delay starts the command once the runtime above the keep-run time
  // drops to the duration. With duration 10, a runtime of 310 − 300 = 10 ≤ 10 starts it, while 320
  // gives 20 and waits. A running timer or external_command_ran_ keeps it from starting again.
  if (command.enable && command.delay == -1 && !timers_.external_command.IsRunning() &&
      !external_command_ran_ &&
      ups.GetRuntime() - configuration_.keep_run_time <= command.duration) {
    timers_.external_command.Start(0);
  }
}

// Stops its own timer first and re-arms it only at the end, so every early false return leaves the
// monitor stopped. The transition handlers run before condition_ changes, so they and
// RecordPowerCondition see the previous condition. FollowSelfTest runs after the change and sees
// this poll's condition. Any exception from the UPS inside the try counts as a lost UPS.
bool Service::OnTimerDeviceMonitor() {
  timers_.device_monitor.Stop();
  if (ups_->IsDummy()) return false;
  ReapExternalCommands();
  auto& ups = *ups_;
  try {
    TraceReading(ups);
    const int previous = condition_;
    const int condition = ClassifyInput(ups);
    // Which handler runs depends on the failure state before and after. Between two non-failures,
    // such as normal and boost, none of them runs.
    if (IsFailure(condition) && !IsFailure(previous)) {
      OnPowerFailureBegins(ups);
    } else if (!IsFailure(condition) && IsFailure(previous)) {
      OnPowerFailureEnds();
    } else if (IsFailure(condition) && IsFailure(previous)) {
      OnPowerFailureContinues(ups);
    }
    if (condition != condition_) {
      DebugLogger::Instance().Log(std::string("OnTimerDeviceMonitor(): power condition ") +
                                  ConditionName(condition_) + " -> " + ConditionName(condition));
      RecordPowerCondition(condition);
      condition_ = condition;
    }
    // The flag is cleared after counting, so one change counts once.
    if (ups.IsConfigChanged(0)) {
      ++config_change_count_;
      ups.ClearConfigChanged(0);
    }
    // False only when a self-test result could not be recorded, and that path has already reported
    // the UPS lost.
    if (!FollowSelfTest(ups)) return false;
  } catch (...) {
    ReportDeviceLost();
    return false;
  }
  ApplySilenceLimit();
  PublishNetworkStatus();
  timers_.device_monitor.Start(NextMonitorLook(Positive(device_settings_.polling_rate)));
  return true;
}

// Its own try keeps a failed read from reaching the caller's catch. A failure replaces the whole
// reading with a default one, so partial values never log. The unreadable line is logged once and
// stays silent while it repeats.
void Service::TraceReading(ups::base::Ups& ups) {
  // Only a trace: values the poll itself does not need must not count as a
  // lost UPS when the UPS cannot give them. The line is built only when a
  // value changed, which at rest is seldom.
  Reading now;
  try {
    now.ac_present = ups.IsAcPresent();
    now.input_voltage = ups.GetInputVoltage();
    now.output_voltage = ups.GetOutputVoltage();
    now.load_percent = ups.GetLoadPercent();
    now.battery_capacity = ups.GetBatteryCapacity();
    now.runtime = ups.GetRuntime();
    now.charging = ups.IsCharging();
    now.battery_low = ups.IsBatteryLow();
    now.readable = true;
  } catch (...) {
    now = Reading{};
  }
  if (last_reading_ == now) return;
  last_reading_ = now;
  std::string line = "OnTimerDeviceMonitor(): ";
  if (!now.readable) {
    line += "not all values readable";
  } else {
    line += std::string(now.ac_present ? "on mains" : "ON BATTERY") + ", input " +
            std::to_string(now.input_voltage) + " V, output " + std::to_string(now.output_voltage) + " V, load " +
            std::to_string(now.load_percent) + " %, battery " + std::to_string(now.battery_capacity) +
            " %, runtime " + std::to_string(now.runtime) + " s" + (now.charging ? ", charging" : "") +
            (now.battery_low ? ", battery low" : "");
  }
  DebugLogger::Instance().Log(line);
}

// Follows the UPS's test result at each poll. test_running_ is set either here, when in progress
// rises, or by OnDoDeviceTest before the UPS reports anything. A fall from in progress, or a final
// result while running, is recorded through RecordTestResult, and a failed record ends the poll
// with false.
bool Service::FollowSelfTest(ups::base::Ups& ups) {
  const int t = ups.GetTestResult();
  const bool in_progress = t == TestResult::kInProgress;
  if (in_progress && !previous_in_progress_) {
    current_test_result_ = TestResult::kInProgress;
    if (!test_running_) {
      test_start_ = WallNow();
      test_running_ = true;
      DebugLogger::Instance().Log("OnTimerDeviceMonitor(): self-test started");
    }
  }
  if (!in_progress && previous_in_progress_) {
    if (!RecordTestResult(ups, t)) return false;
    test_running_ = false;
  }
  // Catches a test whose final result appears without any in-progress poll being seen.
  if (test_running_ && !in_progress && t != TestResult::kNoTestRun) {
    if (!RecordTestResult(ups, t)) return false;
    test_running_ = false;
  }
  // no_test_count_ counts polls that report no test while one is expected; the third in a row (3 >
  // 2) gives up. It starts again from 0 whenever no test is expected.
  if (test_running_ && t == TestResult::kNoTestRun && ++no_test_count_ > 2) {
    // The test asked for never started: the UPS refused it. No test ran, so
    // the record of the last one that did stays as it is.
    DebugLogger::Instance().Log("OnTimerDeviceMonitor(): the UPS did not start the self-test, refused");
    current_test_result_ = TestResult::kNoTestRun;
    test_start_ = 0;
    test_running_ = false;
  }
  if (!test_running_) no_test_count_ = 0;
  // Uses condition_ already updated by this poll, so the test is aborted on the very poll that
  // first sees the failure.
  if (in_progress && (condition_ == kBlackout || condition_ == kFrequencyFailure)) {
    DebugLogger::Instance().Log("OnTimerDeviceMonitor(): self-test aborted, the input failed");
    ups.AbortTest();
  }
  // The stored time is put back as the start, so the warning record keeps the earlier record's
  // time. This is checked on every poll on which the UPS reports aborted with a low battery.
  if (t == TestResult::kAborted && ups.IsBatteryLow()) {
    test_start_ = selftest_.time;
    if (!RecordTestResult(ups, TestResult::kPassedWithWarning)) return false;
  }
  previous_in_progress_ = in_progress;
  return true;
}

// Refuses when a test is already followed, when there is no usable UPS, or when the start command
// throws. On success it only marks the test running and in progress and zeroes no_test_count_.
// FollowSelfTest then sees the test start and end, or never start.
void Service::OnDoDeviceTest() {
  DebugLogger& log = DebugLogger::Instance();
  if (test_running_) {
    log.Log("OnDoDeviceTest(): a self-test is already running");
    return;
  }
  if (ups_->IsDummy() || device_unusable_) {
    log.Log("OnDoDeviceTest(): no UPS to test, refused");
    current_test_result_ = TestResult::kNoTestRun;
    return;
  }
  try {
    ups_->StartQuickTest();
  } catch (...) {
    log.Log("OnDoDeviceTest(): the UPS failed, refused");
    current_test_result_ = TestResult::kNoTestRun;
    ReportDeviceLost();
    return;
  }
  // The monitor follows the test from here: it sees it run and records its
  // result, or finds that it never started.
  log.Log("OnDoDeviceTest(): quick self-test requested");
  current_test_result_ = TestResult::kInProgress;
  test_start_ = WallNow();
  test_running_ = true;
  no_test_count_ = 0;
}

// In progress is not a result and is ignored. A no-test code sets the current result by whether
// the UPS is on battery without mains. Any other code clears the current result and resets the
// UPS's test. The stored result gets the code, or kAborted if the UPS threw, with test_start_ as
// its time; test_start_ then returns to 0.
bool Service::RecordTestResult(ups::base::Ups& ups, int code) {
  if (code == TestResult::kInProgress) return true;
  try {
    if (code == TestResult::kNoTestRun) {
      current_test_result_ = ups.IsDischarging() && !ups.IsAcPresent() ? TestResult::kNoTestRun : TestResult::kPassed;
    } else {
      current_test_result_ = 0;
      ups.ResetTest();
    }
    selftest_.result = code;
  } catch (...) {
    selftest_.result = TestResult::kAborted;
    current_test_result_ = 0;
    ReportDeviceLost();
  }
  selftest_.time = test_start_;
  test_start_ = 0;
  DebugLogger::Instance().Log("RecordTestResult(): self-test result " + std::to_string(selftest_.result));
  SaveSelftest();
  // False when the stored result differs from the code, which after a throw holds for every code
  // but kAborted.
  return selftest_.result == code;
}

// Called with the new condition while condition_ still holds the old one. An open record is closed
// unless the change goes from normal into a condition, when none is open. Failures go to the last
// event and the history, while boost and buck go only to the history. A new record opens for any
// condition other than normal; a 10 s blackout followed by over voltage closes with elapsed 10 and
// opens over voltage at once.
void Service::RecordPowerCondition(int condition) {
  const std::int64_t now = WallNow();
  if (condition == kNormal || condition_ != kNormal) {
    if (condition_start_ != 0) {
      const std::int64_t elapsed = now - condition_start_;
      if (IsFailure(condition_)) {
        last_event_.time = condition_start_;
        last_event_.event = condition_;
        if (!SaveLastEvent()) DebugLogger::Instance().Log("RecordPowerCondition(): lastevent.xml not written");
      }
      if (history_) history_->Append(condition_, condition_start_, elapsed);
      DebugLogger::Instance().Log(std::string("RecordPowerCondition(): ") + ConditionName(condition_) + " lasted " +
                                  std::to_string(elapsed) + " s");
      condition_start_ = 0;
    }
  }
  if (condition != kNormal) condition_start_ = now;
}

// Applies only with the keep-run method. The threshold is written only when it differs.
// runtime_low_ falls, so a runtime-low report under the new threshold becomes a rising edge at the
// next poll and arms the keep-run countdown.
bool Service::ApplyKeepRunThreshold() {
  if (configuration_.runtime_method != Configuration::kKeepRun) return true;
  try {
    auto& ups = *ups_;
    if (ups.GetLowRuntime() != configuration_.keep_run_time) ups.SetLowRuntime(configuration_.keep_run_time);
    runtime_low_ = false;
    return true;
  } catch (...) {
    ReportDeviceLost();
    return false;
  }
}

// Acts only during a preserve-method failure with an open record. For example, 200 s into the
// failure a new preserve time of 60 is already spent, so the countdown restarts with the succeed
// delay. A new time of 600 leaves 600 − 200 = 400 s on a running countdown. A countdown that
// already stopped is not restarted while time remains.
bool Service::RestartPreserveAfterChange() {
  if (!ApplyKeepRunThreshold()) return false;
  if (configuration_.runtime_method != Configuration::kPreserve || !IsFailure(condition_) || condition_start_ == 0) {
    return true;
  }
  const std::int64_t elapsed = WallNow() - condition_start_;
  const bool armed = timers_.preserve.IsRunning();
  // A countdown that runs follows the new preserve time; once battery
  // critical it runs out at once and stays so.
  if (battery_critical_ || !shutdown_settings_.power_outage_shutdown) return true;
  if (elapsed > configuration_.preserve_time) {
    DebugLogger::Instance().Log("RestartPreserveAfterChange(): preserve timer start count for " +
                                std::to_string(shutdown_settings_.power_outage_succeed_delay) +
                                " sec, after user change setting");
    timers_.preserve.Start(Milliseconds(shutdown_settings_.power_outage_succeed_delay));
  } else if (armed) {
    const std::int64_t left = configuration_.preserve_time - elapsed;
    DebugLogger::Instance().Log("RestartPreserveAfterChange(): preserve timer " + std::to_string(left) +
                                " s left, after user change setting");
    timers_.preserve.Start(Milliseconds(left));
  }
  return true;
}

}  // namespace veltrix::kelvo::daemon
