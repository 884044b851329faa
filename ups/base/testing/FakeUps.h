#pragma once

#include <atomic>
#include <set>
#include <string>
#include <vector>

#include "ups/base/AlarmState.h"
#include "ups/base/DummyUps.h"
#include "ups/base/OutputCountdownState.h"
#include "ups/base/TestResult.h"

namespace veltrix::ups::base {

// A UPS for tests of the layers above the Ups interface: answers what the
// test sets, records the commands it receives, and can be made to fail as a
// lost device does (by throwing). Commands change the state the way a UPS
// would (an alarm disabled reads back disabled, an output-off command starts
// a countdown, a test reset reads back "no test").
//
// Threads: fields are set by the test between operations, on the thread that
// uses the object; `lost` may be set from any thread.
class FakeUps : public DummyUps {
 public:
  struct Lost {};
  // One output command, as received.
  struct OutputCommand {
    enum Kind { kOff, kStayOff, kOffAndRestart } kind;
    int off_delay;
    int on_delay;  // -1 unless kOffAndRestart
    friend bool operator==(const OutputCommand&, const OutputCommand&) = default;
  };

  bool IsDummy() override { return false; }
  bool IsSupported(UpsFeature feature) override { return Check(features.count(feature) != 0); }
  bool IsConfigChanged(int) override { return Check(config_changed); }
  void ClearConfigChanged(int) override { config_changed = Check(false); }

  std::string GetModelName() override { return Check(model); }
  std::string GetSerialNumber() override { return Check(serial); }
  std::string GetFirmwareVersion() override { return Check(firmware); }
  std::string GetUsbFirmwareVersion() override { return Check(usb_firmware); }
  std::string GetLcdFirmwareVersion() override { return Check(lcd_firmware); }
  int GetRatedPower() override { return Check(rated_power); }
  int GetRatedInputVoltage() override { return Check(rated_input_voltage); }
  int GetLowTransferVoltage() override { return Check(low_transfer); }
  int GetHighTransferVoltage() override { return Check(high_transfer); }
  bool IsTransferVoltageAdjustable() override { return Check(transfer_adjustable); }
  int GetVoltageSensitivity() override { return Check(sensitivity); }
  int GetLowRuntime() override { return Check(low_runtime); }
  void SetLowRuntime(int seconds) override {
    Check(0);
    low_runtime = seconds;
    ++low_runtime_writes;
  }

  int GetInputVoltage() override { return Check(input_voltage); }
  int GetOutputVoltage() override { return Check(output_voltage); }
  int GetLoadPercent() override { return Check(load); }
  int GetBatteryCapacity() override { return Check(capacity); }
  int GetRuntime() override { return Check(runtime); }
  bool IsAcPresent() override { return Check(ac_present); }
  bool IsCharging() override { return Check(charging); }
  bool IsDischarging() override { return Check(discharging); }
  bool IsBoosting() override { return Check(boosting); }
  bool IsBucking() override { return Check(bucking); }
  bool IsInputFrequencyFail() override { return Check(frequency_fail); }
  int GetInputConditionCode() override { return Check(condition_code); }
  bool IsBatteryLow() override { return Check(battery_low); }
  bool IsRuntimeLow() override { return Check(runtime_low); }

  int GetAlarmState() override { return Check(alarm); }
  void DisableAlarm() override {
    Check(0);
    alarm = AlarmState::kDisabled;
    ++alarm_writes;
  }
  void EnableAlarm() override {
    Check(0);
    alarm = AlarmState::kEnabled;
    ++alarm_writes;
  }

  int GetTestResult() override { return Check(test_result); }
  void StartQuickTest() override {
    Check(0);
    ++test_starts;
    if (test_follows_command) test_result = TestResult::kInProgress;
  }
  void AbortTest() override {
    Check(0);
    ++test_aborts;
  }
  void ResetTest() override {
    Check(0);
    test_result = TestResult::kNoTestRun;
    ++test_resets;
  }

  void ShutdownOutput(int delay_s) override { Output({OutputCommand::kOff, delay_s, -1}); }
  void ShutdownOutputStayOff(int delay_s) override { Output({OutputCommand::kStayOff, delay_s, -1}); }
  void ShutdownOutputAndRestart(int off_delay_s, int on_delay_s) override {
    Output({OutputCommand::kOffAndRestart, off_delay_s, on_delay_s});
  }
  void CancelShutdownOutput() override {
    Check(0);
    ++cancels;
    countdown_state = OutputCountdownState::kNone;
  }
  int GetOutputCountdownState() override { return Check(countdown_state); }

  // Puts the UPS on battery with the mains gone (or back on the mains).
  void SetOnBattery(bool on_battery) {
    ac_present = !on_battery;
    discharging = on_battery;
    input_voltage = on_battery ? 0 : rated_input_voltage;
  }

  std::atomic<bool> lost{false};
  std::set<UpsFeature> features;
  bool config_changed = false;
  std::string model = "Fake UPS", serial = "F123", firmware = "1.0", usb_firmware, lcd_firmware;
  int rated_power = 900, rated_input_voltage = 230, input_voltage = 230, output_voltage = 230;
  int low_transfer = 170, high_transfer = 280, sensitivity = 1;
  bool transfer_adjustable = false;
  int load = 20, capacity = 100, runtime = 1800, low_runtime = 120;
  bool ac_present = true, charging = false, discharging = false;
  bool boosting = false, bucking = false, frequency_fail = false;
  int condition_code = 0;
  bool battery_low = false, runtime_low = false;
  int alarm = AlarmState::kEnabled;
  int test_result = TestResult::kNoTestRun;
  int countdown_state = OutputCountdownState::kNone;
  // Whether an output command starts the countdown at once (a slow UPS
  // reports it only later).
  bool countdown_follows_command = true;
  // Whether a test request starts the test (a UPS that ignores it keeps
  // reporting no test).
  bool test_follows_command = true;

  // What the UPS was told.
  int cancels = 0, low_runtime_writes = 0, alarm_writes = 0, test_aborts = 0, test_resets = 0, test_starts = 0;
  std::vector<OutputCommand> output_commands;

 private:
  template <typename T>
  T Check(T value) {
    if (lost.load()) throw Lost{};
    return value;
  }
  void Output(const OutputCommand& command) {
    Check(0);
    output_commands.push_back(command);
    if (countdown_follows_command) countdown_state = OutputCountdownState::kOffCountdown;
  }
};

}  // namespace veltrix::ups::base
