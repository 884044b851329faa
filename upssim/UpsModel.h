#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace veltrix::upssim {

// The physical behaviour of a simulated line-interactive UPS: mains power,
// battery charge and runtime, load, self-test, audible alarm, output
// shutdown and startup countdowns, boost and buck, and the settings a host
// may change. Time moves only through Advance, so a test drives it as a fake
// clock. Every change of state that a person would notice is reported as one
// readable line through the trace callback.
//
// Units are the model's own: volts, hertz, percent, seconds. One thread.
class UpsModel {
 public:
  enum class TestKind { kQuick, kDeep };
  // Values of the Test usage as the device reports them.
  static constexpr int kTestPassed = 1;
  static constexpr int kTestFailed = 3;
  static constexpr int kTestAborted = 4;
  static constexpr int kTestInProgress = 5;
  static constexpr int kTestNone = 6;
  // Audible alarm control values.
  static constexpr int kAlarmDisabled = 1;
  static constexpr int kAlarmEnabled = 2;
  static constexpr int kAlarmMuted = 3;
  // A countdown that is not running.
  static constexpr int kNoCountdown = -1;

  static constexpr int kNominalVoltage = 230;
  static constexpr int kNominalFrequency = 50;
  static constexpr int kFrequencyTolerance = 3;
  static constexpr int kLowTransferMin = 160;
  static constexpr int kLowTransferMax = 180;
  static constexpr int kHighTransferMin = 260;
  static constexpr int kHighTransferMax = 280;
  static constexpr int kQuickTestSeconds = 10;
  static constexpr int kDeepTestSeconds = 60;
  static constexpr int kMaxLoad = 150;
  static constexpr int kMaxDelay = 604800;  // a week

  using Trace = std::function<void(const std::string& line)>;

  UpsModel();

  void SetTrace(Trace trace) { trace_ = std::move(trace); }

  // Moves model time forward; physics and countdowns advance in whole
  // seconds, the remainder is carried to the next call.
  void Advance(std::int64_t milliseconds);
  std::int64_t ElapsedMilliseconds() const { return elapsed_ms_; }

  // Environment (what a person does to the UPS).
  void SetMains(bool on);
  bool SetMainsVoltage(int volts);
  bool SetMainsFrequency(int hertz);
  bool SetLoad(int percent);
  bool SetCharge(int percent);
  // Rescales the battery so that the runtime at the present charge and load
  // becomes `seconds`; false when the battery is empty.
  bool SetRuntime(int seconds);
  void SetTestOutcome(bool pass);
  // Switches the output by hand; switching it on needs usable mains.
  bool SetOutput(bool on);

  // Host requests.
  void StartTest(TestKind kind);
  void AbortTest();
  void ResetTest();
  // The Test usage written by a host: 0 reset, 1 quick, 2 deep, 3 abort.
  bool WriteTest(int value);
  bool SetAlarm(int value);
  bool SetSensitivity(int value);
  bool SetLowTransfer(int volts);
  bool SetHighTransfer(int volts);
  bool SetCapacityLimit(int percent);
  bool SetTimeLimit(int seconds);
  // -1 cancels; otherwise the output goes off after `seconds`.
  bool SetShutdownDelay(int seconds);
  // -1: the output stays off after a shutdown; otherwise it comes back
  // `seconds` after it went off, once mains power is usable.
  bool SetStartupDelay(int seconds);

  // Readings.
  bool MainsOn() const { return mains_on_; }
  // Mains present and inside the transfer window: the load runs from it.
  bool UtilityUsable() const;
  bool AcPresent() const;
  bool OutputOn() const { return output_on_; }
  bool Charging() const;
  bool Discharging() const;
  bool FullyCharged() const;
  bool BelowCapacityLimit() const;
  bool TimeLimitExpired() const;
  bool Boost() const;
  bool Buck() const;
  bool Overload() const;
  bool TestRunning() const { return test_seconds_left_ > 0; }
  int InputVoltage() const;
  int InputFrequency() const;
  int OutputVoltage() const;
  int Load() const;
  int Capacity() const;
  int Runtime() const;
  int BatteryMillivolts() const;
  int TestResult() const { return test_value_; }
  int Alarm() const { return alarm_; }
  int Sensitivity() const { return sensitivity_; }
  int LowTransfer() const { return low_transfer_; }
  int HighTransfer() const { return high_transfer_; }
  int CapacityLimit() const { return capacity_limit_; }
  int TimeLimit() const { return time_limit_; }
  int ShutdownDelay() const { return shutdown_delay_; }
  int StartupDelay() const { return startup_delay_; }
  // 0 normal, 1 under voltage, 2 over voltage, 3 no mains, 4 frequency out of range.
  int InputCondition() const;

  // The state as one line of key=value pairs.
  std::string Status() const;

 private:
  enum class OffReason { kNone, kCountdown, kExhausted, kCommand };
  struct Snapshot {
    bool usable, ac, output, charging, discharging, full, low_capacity, low_time, boost, buck, overload;
    int test, alarm, sensitivity, low_transfer, high_transfer, capacity_limit, time_limit, load, capacity_step,
        condition;
  };

  void StepSecond();
  void CutOutput(OffReason reason, const char* why);
  void RestoreOutput(const char* why);
  double EffectiveLoad() const;
  // Seconds a full battery lasts at the present load.
  double FullRuntime() const;
  Snapshot Take() const;
  // Traces what changed since the last call.
  void Settle();
  void Emit(const std::string& line);

  std::int64_t elapsed_ms_ = 0;
  std::int64_t carry_ms_ = 0;
  bool mains_on_ = true;
  int mains_voltage_ = kNominalVoltage;
  int mains_frequency_ = kNominalFrequency;
  int load_ = 30;
  double charge_ = 100.0;
  double runtime_at_full_load_ = 360.0;
  bool output_on_ = true;
  OffReason off_reason_ = OffReason::kNone;
  bool test_passes_ = true;
  int test_value_ = kTestNone;
  int test_seconds_left_ = 0;
  int alarm_ = kAlarmEnabled;
  int sensitivity_ = 1;
  int low_transfer_ = 170;
  int high_transfer_ = 280;
  int capacity_limit_ = 10;
  int time_limit_ = 120;
  int shutdown_delay_ = kNoCountdown;
  int startup_delay_ = kNoCountdown;
  Trace trace_;
  Snapshot last_{};
  int last_input_voltage_ = 0;
  int last_input_frequency_ = 0;
};

}  // namespace veltrix::upssim
