/*
 * Simulates the UPS's state and reports its changes as readable trace lines. Advance turns elapsed
 * milliseconds into whole-second StepSecond calls, which drain or recharge the battery and count
 * down the self-test and the shutdown and startup delays. Each setter checks its argument, stores
 * it and calls Settle. Settle first applies the reactions the new state forces: aborting a test,
 * cutting or restoring the output, unmuting the alarm. It then compares a Snapshot of derived
 * flags with the one kept in last_ and emits one line per change. Every reading is computed on
 * demand from a few fields, so only last_ and the last input voltage and frequency hold earlier
 * values.
 */
#include "upssim/UpsModel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace veltrix::upssim {
namespace {

// Recharge is linear and does not depend on load.
constexpr double kRechargeSecondsPerPercent = 36.0;  // an empty battery is full again after an hour
// Floors the load used for runtime, so a 0% load still drains the battery and FullRuntime never
// divides by zero.
constexpr double kMinimumLoad = 5.0;                 // the UPS's own draw
// Mains under this voltage read as no mains (condition 3) even while switched on, because
// InputCondition tests this before the transfer window.
constexpr int kBlackoutVolts = 60;

// Maps Test values to trace words; anything not listed, including kTestNone, reads "none".
const char* TestText(int value) {
  switch (value) {
    case 0: return "idle";
    case UpsModel::kTestPassed: return "passed";
    case 2: return "passed with warning";
    case UpsModel::kTestFailed: return "failed";
    case UpsModel::kTestAborted: return "aborted";
    case UpsModel::kTestInProgress: return "in progress";
    default: return "none";
  }
}

// Any value other than disabled or muted, kAlarmEnabled included, reads "enabled".
const char* AlarmText(int value) {
  switch (value) {
    case UpsModel::kAlarmDisabled: return "disabled";
    case UpsModel::kAlarmMuted: return "muted";
    default: return "enabled";
  }
}

// Codes follow InputCondition.
const char* ConditionText(int code) {
  switch (code) {
    case 1: return "under voltage";
    case 2: return "over voltage";
    case 3: return "no mains";
    case 4: return "frequency out of range";
    default: return "normal";
  }
}

// Only 0 and 2 have their own words; 1 and anything else read "medium".
const char* SensitivityText(int value) {
  switch (value) {
    case 0: return "low";
    case 2: return "high";
    default: return "medium";
  }
}

std::string OnOff(bool on) { return on ? "on" : "off"; }

}  // namespace

// Seeds last_ and the input readings from the default state, so the first Settle traces only real
// changes rather than every field that differs from a zeroed snapshot.
UpsModel::UpsModel() {
  last_ = Take();
  last_input_voltage_ = InputVoltage();
  last_input_frequency_ = InputFrequency();
}

// Non-positive steps are ignored. Example: Advance(2500) runs two seconds and keeps 500 ms; a
// following Advance(600) makes 1100, runs one more second and keeps 100. elapsed_ms_ therefore
// moves only in whole seconds.
void UpsModel::Advance(std::int64_t milliseconds) {
  if (milliseconds <= 0) return;
  carry_ms_ += milliseconds;
  while (carry_ms_ >= 1000) {
    carry_ms_ -= 1000;
    elapsed_ms_ += 1000;
    StepSecond();
    // Settling after every second traces each crossing inside a long Advance at the second it
    // happens, and lets a startup delay that has reached 0 restore the output.
    Settle();
  }
}

// While discharging, the battery drains 100/FullRuntime percent per second, so a full battery
// empties in FullRuntime seconds. For example, 360 s at full load and a 30% load give FullRuntime
// 1200 s, a drain of 1/12 % per second. A running test blocks recharging even on usable mains.
void UpsModel::StepSecond() {
  // Captured before the shutdown countdown can cut the output this second.
  const bool was_off = !output_on_;
  if (Discharging()) {
    charge_ = std::max(0.0, charge_ - 100.0 / FullRuntime());
  } else if (UtilityUsable() && !TestRunning()) {
    charge_ = std::min(100.0, charge_ + 1.0 / kRechargeSecondsPerPercent);
  }

  // When the counter reaches zero here, the result comes from SetTestOutcome; when CutOutput or
  // Settle zeroes it instead, the result stays aborted.
  if (TestRunning() && --test_seconds_left_ == 0) test_value_ = test_passes_ ? kTestPassed : kTestFailed;

  // An idle countdown is -1, so only a positive count decrements. Resetting to -1 on reaching 0
  // keeps it from firing again.
  if (shutdown_delay_ > 0 && --shutdown_delay_ == 0) {
    shutdown_delay_ = kNoCountdown;
    if (output_on_) CutOutput(OffReason::kCountdown, "shutdown countdown ended");
  }
  // The startup delay counts from the second after the output went off.
  if (was_off && !output_on_ && startup_delay_ > 0) --startup_delay_;
}

// Returns early when already off, so the first reason stays recorded. A test running at the cut is
// aborted.
void UpsModel::CutOutput(OffReason reason, const char* why) {
  if (!output_on_) return;
  output_on_ = false;
  off_reason_ = reason;
  if (TestRunning()) {
    test_seconds_left_ = 0;
    test_value_ = kTestAborted;
  }
  Emit(std::string("output off: ") + why);
}

// Clearing the off reason stops a later Settle from treating this output as cut by an exhausted
// battery.
void UpsModel::RestoreOutput(const char* why) {
  if (output_on_) return;
  output_on_ = true;
  off_reason_ = OffReason::kNone;
  Emit(std::string("output on: ") + why);
}

// Example: load 0 gives 5, load 120 gives 120.
double UpsModel::EffectiveLoad() const { return std::max(kMinimumLoad, static_cast<double>(load_)); }

// Runtime scales inversely with load: 360 s at 100% becomes 720 s at 50%, and 7200 s at 0% because
// of the 5% floor.
double UpsModel::FullRuntime() const { return runtime_at_full_load_ * 100.0 / EffectiveLoad(); }

void UpsModel::SetMains(bool on) {
  mains_on_ = on;
  Settle();
}

// 0 V is accepted; InputCondition reads it as a blackout through kBlackoutVolts.
bool UpsModel::SetMainsVoltage(int volts) {
  if (volts < 0 || volts > 300) return false;
  mains_voltage_ = volts;
  Settle();
  return true;
}

bool UpsModel::SetMainsFrequency(int hertz) {
  if (hertz < 40 || hertz > 70) return false;
  mains_frequency_ = hertz;
  Settle();
  return true;
}

// Loads up to kMaxLoad let Overload, which needs more than 100, be reached.
bool UpsModel::SetLoad(int percent) {
  if (percent < 0 || percent > kMaxLoad) return false;
  load_ = percent;
  Settle();
  return true;
}

bool UpsModel::SetCharge(int percent) {
  if (percent < 0 || percent > 100) return false;
  // charge_ is a double so that sub-percent drain accumulates; this setter only takes whole
  // percent.
  charge_ = percent;
  Settle();
  return true;
}

// Solves Runtime = charge_ * r / load for r. Example: charge 50, load 30 and 600 s give r =
// 600.5*30/50 = 360.3, and Runtime is then 600.5, truncated to 600. The 0.5 keeps floating-point
// error from truncating to 599. An empty battery is refused because the formula divides by
// charge_.
bool UpsModel::SetRuntime(int seconds) {
  if (seconds <= 0 || seconds > kMaxDelay || charge_ <= 0.0) return false;
  runtime_at_full_load_ = (seconds + 0.5) * EffectiveLoad() / charge_;
  Settle();
  return true;
}

void UpsModel::SetTestOutcome(bool pass) {
  test_passes_ = pass;
  Emit(std::string("self-tests will ") + (pass ? "pass" : "fail"));
}

// Switching off always succeeds, and switching on an output that is already on does nothing.
// Switching on is refused only when mains are unusable and the battery is empty, so a charged
// battery can bring the output up without mains.
bool UpsModel::SetOutput(bool on) {
  if (!on) {
    CutOutput(OffReason::kCommand, "switched off");
  } else if (!output_on_) {
    if (!UtilityUsable() && charge_ <= 0.0) return false;
    RestoreOutput("switched on");
  }
  Settle();
  return true;
}

// A test needs the output on usable mains; otherwise it fails at once with no countdown. Starting
// while a test runs restarts its countdown.
void UpsModel::StartTest(TestKind kind) {
  if (!UtilityUsable() || !output_on_) {
    test_seconds_left_ = 0;
    test_value_ = kTestFailed;
    Emit("self-test refused: the load is not on usable mains");
  } else {
    test_seconds_left_ = kind == TestKind::kQuick ? kQuickTestSeconds : kDeepTestSeconds;
    test_value_ = kTestInProgress;
    Emit(std::string(kind == TestKind::kQuick ? "quick" : "deep") + " self-test started");
  }
  Settle();
}

// Only a running test becomes aborted; a finished result stays as it was.
void UpsModel::AbortTest() {
  if (TestRunning()) {
    test_seconds_left_ = 0;
    test_value_ = kTestAborted;
  }
  Settle();
}

void UpsModel::ResetTest() {
  test_seconds_left_ = 0;
  test_value_ = kTestNone;
  Settle();
}

// Any other value is refused without changing state or tracing.
bool UpsModel::WriteTest(int value) {
  switch (value) {
    case 0: ResetTest(); return true;
    case 1: StartTest(TestKind::kQuick); return true;
    case 2: StartTest(TestKind::kDeep); return true;
    case 3: AbortTest(); return true;
    default: return false;
  }
}

// Example: 5 becomes 2 (enabled). After the shift only 1 to 3 are accepted.
bool UpsModel::SetAlarm(int value) {
  // Devices whose alarm usage reaches 4 or more are written 4..6 for 1..3.
  if (value >= 4 && value <= 6) value -= 3;
  if (value < kAlarmDisabled || value > kAlarmMuted) return false;
  alarm_ = value;
  Settle();
  return true;
}

bool UpsModel::SetSensitivity(int value) {
  if (value < 0 || value > 2) return false;
  sensitivity_ = value;
  Settle();
  return true;
}

bool UpsModel::SetLowTransfer(int volts) {
  if (volts < kLowTransferMin || volts > kLowTransferMax) return false;
  low_transfer_ = volts;
  Settle();
  return true;
}

bool UpsModel::SetHighTransfer(int volts) {
  if (volts < kHighTransferMin || volts > kHighTransferMax) return false;
  high_transfer_ = volts;
  Settle();
  return true;
}

bool UpsModel::SetCapacityLimit(int percent) {
  if (percent < 0 || percent > 100) return false;
  capacity_limit_ = percent;
  Settle();
  return true;
}

bool UpsModel::SetTimeLimit(int seconds) {
  if (seconds < 0 || seconds > 86400) return false;
  time_limit_ = seconds;
  Settle();
  return true;
}

// -1 cancels; 0 cuts the output at once and leaves no count running; 1 up to kMaxDelay starts a
// count that StepSecond decrements. A new value replaces a running count.
bool UpsModel::SetShutdownDelay(int seconds) {
  if (seconds < kNoCountdown || seconds > kMaxDelay) return false;
  const bool was_running = shutdown_delay_ != kNoCountdown;
  if (seconds == kNoCountdown) {
    shutdown_delay_ = kNoCountdown;
    if (was_running) Emit("output shutdown countdown cancelled");
  } else if (seconds == 0) {
    shutdown_delay_ = kNoCountdown;
    CutOutput(OffReason::kCountdown, "shutdown requested with no delay");
  } else {
    shutdown_delay_ = seconds;
    Emit("output shutdown countdown: " + std::to_string(seconds) + " s");
  }
  Settle();
  return true;
}

// Only stores the delay. StepSecond decrements it while the output is off, and Settle restores the
// output when it reaches 0 on usable mains. A trace line is written only when the value changes.
bool UpsModel::SetStartupDelay(int seconds) {
  if (seconds < kNoCountdown || seconds > kMaxDelay) return false;
  const int before = startup_delay_;
  startup_delay_ = seconds;
  if (seconds != before) {
    Emit(seconds == kNoCountdown ? std::string("output startup delay: none (stays off)")
                                 : "output startup delay: " + std::to_string(seconds) + " s");
  }
  Settle();
  return true;
}

// The frequency must lie within 47 to 53 Hz. The voltage window is the host-set transfer points,
// both ends included.
bool UpsModel::UtilityUsable() const {
  return mains_on_ && mains_voltage_ >= low_transfer_ && mains_voltage_ <= high_transfer_ &&
         std::abs(mains_frequency_ - kNominalFrequency) <= kFrequencyTolerance;
}

// Identical to UtilityUsable, so mains outside the window count as absent.
bool UpsModel::AcPresent() const { return UtilityUsable(); }

bool UpsModel::Charging() const { return UtilityUsable() && !TestRunning() && !FullyCharged(); }

// A running test puts the load on battery even with good mains.
bool UpsModel::Discharging() const { return output_on_ && (!UtilityUsable() || TestRunning()); }

// Because Capacity rounds up, any charge above 99 counts as full and stops Charging.
bool UpsModel::FullyCharged() const { return Capacity() >= 100; }

bool UpsModel::BelowCapacityLimit() const { return Capacity() < capacity_limit_; }

// Example: 119 s of runtime with the default 120 s limit reads as expired.
bool UpsModel::TimeLimitExpired() const { return Runtime() < time_limit_; }

// Boost applies below 90% of nominal (under 207 V), and Buck above 110% (over 253 V), both only
// while mains carry the load.
bool UpsModel::Boost() const {
  return output_on_ && UtilityUsable() && !TestRunning() && mains_voltage_ * 10 < kNominalVoltage * 9;
}

bool UpsModel::Buck() const {
  return output_on_ && UtilityUsable() && !TestRunning() && mains_voltage_ * 10 > kNominalVoltage * 11;
}

bool UpsModel::Overload() const { return output_on_ && load_ > 100; }

int UpsModel::InputVoltage() const { return mains_on_ ? mains_voltage_ : 0; }

int UpsModel::InputFrequency() const { return mains_on_ ? mains_frequency_ : 0; }

// On battery the output is nominal. Boost raises mains by 12% and buck lowers them by 12%,
// truncated: 200 V gives 224 V, 270 V gives 237 V.
int UpsModel::OutputVoltage() const {
  if (!output_on_) return 0;
  if (Discharging()) return kNominalVoltage;
  if (Boost()) return mains_voltage_ * 112 / 100;
  if (Buck()) return mains_voltage_ * 88 / 100;
  return mains_voltage_;
}

// With the output off the reported load is 0, but load_ is kept for when it returns.
int UpsModel::Load() const { return output_on_ ? load_ : 0; }

// Rounding up keeps a battery that has just begun to drain at 100 until it loses a whole percent.
// The 1e-9 stops a value like 42.0000000001 from floating-point error reading 43.
int UpsModel::Capacity() const { return static_cast<int>(std::ceil(charge_ - 1e-9)); }

// Truncates toward zero, so the figure never overstates what is left.
int UpsModel::Runtime() const { return static_cast<int>(charge_ / 100.0 * FullRuntime()); }

// Battery voltage is linear in charge: 21.0 to 26.0 V on battery, 26.0 to 27.3 V otherwise. At
// 50%, that gives 23500 on battery and 26650 on mains.
int UpsModel::BatteryMillivolts() const {
  return Discharging() ? 21000 + static_cast<int>(50 * charge_) : 26000 + static_cast<int>(13 * charge_);
}

// The first match wins. With the default 170 V low transfer, 150 V reads as under voltage (1),
// while 50 V reads as no mains (3).
int UpsModel::InputCondition() const {
  if (!mains_on_ || mains_voltage_ < kBlackoutVolts) return 3;
  if (mains_voltage_ < low_transfer_) return 1;
  if (mains_voltage_ > high_transfer_) return 2;
  if (std::abs(mains_frequency_ - kNominalFrequency) > kFrequencyTolerance) return 4;
  return 0;
}

std::string UpsModel::Status() const {
  std::string s;
  // Separates pairs with single spaces and leaves none at either end.
  auto add = [&s](const std::string& key, const std::string& value) {
    if (!s.empty()) s += ' ';
    s += key + '=' + value;
  };
  add("time", std::to_string(elapsed_ms_ / 1000));
  add("mains", OnOff(mains_on_));
  add("ac_present", OnOff(AcPresent()));
  add("input_voltage", std::to_string(InputVoltage()));
  add("input_frequency", std::to_string(InputFrequency()));
  add("condition", std::to_string(InputCondition()));
  add("output", OnOff(output_on_));
  add("output_voltage", std::to_string(OutputVoltage()));
  add("load", std::to_string(Load()));
  add("capacity", std::to_string(Capacity()));
  add("runtime", std::to_string(Runtime()));
  add("battery_mv", std::to_string(BatteryMillivolts()));
  add("charging", OnOff(Charging()));
  add("discharging", OnOff(Discharging()));
  add("fully_charged", OnOff(FullyCharged()));
  add("below_capacity_limit", OnOff(BelowCapacityLimit()));
  add("time_limit_expired", OnOff(TimeLimitExpired()));
  add("boost", OnOff(Boost()));
  add("buck", OnOff(Buck()));
  add("overload", OnOff(Overload()));
  add("test", std::to_string(test_value_));
  add("alarm", std::to_string(alarm_));
  add("sensitivity", std::to_string(sensitivity_));
  add("low_transfer", std::to_string(low_transfer_));
  add("high_transfer", std::to_string(high_transfer_));
  add("capacity_limit", std::to_string(capacity_limit_));
  add("time_limit", std::to_string(time_limit_));
  add("shutdown_delay", std::to_string(shutdown_delay_));
  add("startup_delay", std::to_string(startup_delay_));
  return s;
}

UpsModel::Snapshot UpsModel::Take() const {
  Snapshot s{};
  s.usable = UtilityUsable();
  s.ac = AcPresent();
  s.output = output_on_;
  s.charging = Charging();
  s.discharging = Discharging();
  s.full = FullyCharged();
  s.low_capacity = BelowCapacityLimit();
  s.low_time = TimeLimitExpired();
  s.boost = Boost();
  s.buck = Buck();
  s.overload = Overload();
  s.test = test_value_;
  s.alarm = alarm_;
  s.sensitivity = sensitivity_;
  s.low_transfer = low_transfer_;
  s.high_transfer = high_transfer_;
  s.capacity_limit = capacity_limit_;
  s.time_limit = time_limit_;
  s.load = load_;
  // Example: 91 to 100 give 10, 81 to 90 give 9, and 0 gives 0, so a capacity line comes once per
  // ten percent.
  s.capacity_step = (Capacity() + 9) / 10;  // changes at 90%, 80%, ...
  s.condition = InputCondition();
  return s;
}

void UpsModel::Settle() {
  // Reactions to the state just reached, before it is reported.
  if (TestRunning() && !UtilityUsable()) {
    test_seconds_left_ = 0;
    test_value_ = kTestAborted;
  }
  // On battery the output survives until charge is exactly 0, where StepSecond clamps it.
  if (output_on_ && !UtilityUsable() && charge_ <= 0.0) CutOutput(OffReason::kExhausted, "battery exhausted");
  if (!output_on_ && UtilityUsable()) {
    // After an exhausted battery, the output returns as soon as mains are usable, whatever the
    // startup delay. After a countdown or command, it waits for startup_delay_ to reach 0, and -1
    // keeps it off.
    if (off_reason_ == OffReason::kExhausted) {
      RestoreOutput("mains back after the battery was exhausted");
    } else if (startup_delay_ == 0) {
      // Resetting to -1 makes the delay one-shot, so a later shutdown stays off unless a new delay
      // is set.
      startup_delay_ = kNoCountdown;
      RestoreOutput("startup delay ended");
    }
  }
  // Comparing with last_.usable unmutes a muted alarm only at the moment mains become usable
  // again.
  if (UtilityUsable() && !last_.usable && alarm_ == kAlarmMuted) alarm_ = kAlarmEnabled;

  const Snapshot now = Take();
  const Snapshot& was = last_;
  // Voltage and frequency are compared on their own, because they can change without changing the
  // condition code.
  if (now.condition != was.condition || InputVoltage() != last_input_voltage_ ||
      InputFrequency() != last_input_frequency_) {
    Emit("input " + std::to_string(InputVoltage()) + " V " + std::to_string(InputFrequency()) + " Hz: " +
         ConditionText(InputCondition()));
  }
  if (now.usable != was.usable) Emit(now.usable ? "running on mains" : "running on battery");
  if (now.load != was.load) Emit("load " + std::to_string(load_) + "%");
  // Only the start of charging, discharging and full charge is traced, not their end.
  if (now.charging != was.charging && now.charging) Emit("battery charging");
  if (now.discharging != was.discharging && now.discharging) Emit("battery discharging");
  if (now.full != was.full && now.full) Emit("battery fully charged");
  if (now.capacity_step != was.capacity_step) {
    Emit("battery " + std::to_string(Capacity()) + "%, runtime " + std::to_string(Runtime()) + " s");
  }
  if (now.low_capacity != was.low_capacity) {
    Emit(now.low_capacity ? "battery below the capacity limit (" + std::to_string(Capacity()) + "% < " +
                                std::to_string(capacity_limit_) + "%)"
                          : std::string("battery above the capacity limit"));
  }
  if (now.low_time != was.low_time) {
    Emit(now.low_time ? "runtime below the limit (" + std::to_string(Runtime()) + " s < " +
                            std::to_string(time_limit_) + " s)"
                      : std::string("runtime above the limit"));
  }
  if (now.boost != was.boost) Emit("boost " + OnOff(now.boost));
  if (now.buck != was.buck) Emit("buck " + OnOff(now.buck));
  if (now.overload != was.overload) Emit("overload " + OnOff(now.overload));
  if (now.test != was.test) Emit(std::string("self-test ") + TestText(now.test));
  if (now.alarm != was.alarm) Emit(std::string("audible alarm ") + AlarmText(now.alarm));
  if (now.sensitivity != was.sensitivity) Emit(std::string("voltage sensitivity ") + SensitivityText(now.sensitivity));
  if (now.low_transfer != was.low_transfer) Emit("low transfer voltage " + std::to_string(low_transfer_) + " V");
  if (now.high_transfer != was.high_transfer) Emit("high transfer voltage " + std::to_string(high_transfer_) + " V");
  if (now.capacity_limit != was.capacity_limit) Emit("capacity limit " + std::to_string(capacity_limit_) + "%");
  if (now.time_limit != was.time_limit) Emit("runtime limit " + std::to_string(time_limit_) + " s");
  // Stored last, so the next Settle compares against what was just reported, including the
  // reactions above.
  last_ = now;
  last_input_voltage_ = InputVoltage();
  last_input_frequency_ = InputFrequency();
}

// Without a trace callback, lines are dropped.
void UpsModel::Emit(const std::string& line) {
  if (trace_) trace_(line);
}

}  // namespace veltrix::upssim
