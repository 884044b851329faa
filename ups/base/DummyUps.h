#pragma once

#include <string>
#include <vector>

#include "ups/base/Ups.h"

namespace veltrix::ups::base {

// The stand-in the service holds while no UPS is connected: IsDummy answers
// true and every other operation answers its neutral value (0, false, empty;
// the alarm disabled, the self-test aborted). Commands do nothing and nothing
// throws. Stateless.
//
// Threads: as Ups; since it has no state, any thread may call it.
class DummyUps : public Ups {
 public:
  DummyUps() = default;

  bool IsDummy() override;
  bool IsSupported(UpsFeature feature) override;
  bool IsConfigChanged(int kind) override;
  void ClearConfigChanged(int kind) override;
  std::string GetModelName() override;
  std::string GetSerialNumber() override;
  std::string GetBatteryType() override;
  std::string GetFirmwareVersion() override;
  int GetRatedBatteryVoltage() override;
  int GetRatedInputVoltage() override;
  int GetRatedPower() override;
  int GetLowBatteryCapacity() override;
  void SetLowBatteryCapacity(int percent) override;
  int GetLowRuntime() override;
  void SetLowRuntime(int seconds) override;
  ValueRange GetLowRuntimeRange() override;
  int GetLowTransferVoltage() override;
  int GetHighTransferVoltage() override;
  void SetLowTransferVoltage(int volts) override;
  void SetHighTransferVoltage(int volts) override;
  std::vector<int> GetLowTransferVoltageChoices() override;
  std::vector<int> GetHighTransferVoltageChoices() override;
  bool IsTransferVoltageAdjustable() override;
  int GetVoltageSensitivity() override;
  void SetVoltageSensitivity(int code) override;
  int GetInputVoltage() override;
  int GetOutputVoltage() override;
  int GetBatteryVoltage() override;
  int GetLoadPercent() override;
  bool IsOverload() override;
  bool IsBoosting() override;
  bool IsBucking() override;
  bool IsInputFrequencyFail() override;
  bool IsAcPresent() override;
  bool IsCharging() override;
  bool IsDischarging() override;
  bool IsFullyCharged() override;
  bool IsBatteryPresent() override;
  int GetInputConditionCode() override;
  bool IsBatteryLow() override;
  bool IsRuntimeLow() override;
  int GetBatteryCapacity() override;
  int GetRuntime() override;
  void DisableAlarm() override;
  void EnableAlarm() override;
  void MuteAlarm() override;
  int GetAlarmState() override;
  void StartQuickTest() override;
  void AbortTest() override;
  void StartDeepTest() override;
  void ResetTest() override;
  int GetTestResult() override;
  void ShutdownOutput(int delay_s) override;
  void ShutdownOutputStayOff(int delay_s) override;
  void ShutdownOutputAndRestart(int off_delay_s, int on_delay_s) override;
  void CancelShutdownOutput() override;
  int GetOutputCountdown() override;
  int GetOutputCountdownState() override;
};

}  // namespace veltrix::ups::base
