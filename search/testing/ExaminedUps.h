/*
 * Test double for UpsBase that lets a test decide what examining a connection yields. Examine
 * stores the description before deferring to UpsBase::Examine. DoExamine answers by calling the
 * test's function with that stored copy. The made_by tag lets a test tell which probe's factory
 * built the object, and every query and command is forwarded to an owned DummyUps, so none of them
 * touch the device.
 */
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "ups/base/DummyUps.h"
#include "ups/base/UpsBase.h"

namespace veltrix::search::testing {

// A real-UPS stand-in for tests of the connection examination: Examine
// reports what `examine` answers (it may also throw, as a UPS whose device
// vanished does) and keeps the description it was given; every query
// answers as DummyUps. Test support; one thread at a time, as Ups.
class ExaminedUps final : public ups::base::UpsBase {
 public:
  using ExamineFunction = std::function<bool(const device::ConnectionInfo&)>;

  // `examine` is moved in and kept const for the object's life. An empty function would throw
  // std::bad_function_call when DoExamine calls it.
  ExaminedUps(std::shared_ptr<device::Device> device, int made_by, ExamineFunction examine)
      : ups::base::UpsBase(std::move(device)), made_by_(made_by), examine_(std::move(examine)) {}

  bool Examine(const device::ConnectionInfo& info) override {
    // Stored before the base call so that DoExamine and later Info() see this description. A
    // second Examine overwrites the first.
    info_ = info;
    return ups::base::UpsBase::Examine(info);
  }
  // The index of the probe whose factory made it.
  int MadeBy() const { return made_by_; }
  const device::ConnectionInfo& Info() const { return info_; }
  // Exposes the protected GetDevice so a test can check which device the factory was handed.
  const std::shared_ptr<device::Device>& ExaminedDevice() const { return GetDevice(); }

  // From here on, each override forwards to `dummy_`, so answers are DummyUps's and setters and
  // commands reach only `dummy_`.
  bool IsSupported(ups::base::UpsFeature feature) override { return dummy_.IsSupported(feature); }
  std::string GetModelName() override { return dummy_.GetModelName(); }
  std::string GetSerialNumber() override { return dummy_.GetSerialNumber(); }
  std::string GetBatteryType() override { return dummy_.GetBatteryType(); }
  std::string GetFirmwareVersion() override { return dummy_.GetFirmwareVersion(); }
  int GetRatedBatteryVoltage() override { return dummy_.GetRatedBatteryVoltage(); }
  int GetRatedInputVoltage() override { return dummy_.GetRatedInputVoltage(); }
  int GetRatedPower() override { return dummy_.GetRatedPower(); }
  int GetLowBatteryCapacity() override { return dummy_.GetLowBatteryCapacity(); }
  void SetLowBatteryCapacity(int percent) override { dummy_.SetLowBatteryCapacity(percent); }
  int GetLowRuntime() override { return dummy_.GetLowRuntime(); }
  void SetLowRuntime(int seconds) override { dummy_.SetLowRuntime(seconds); }
  ups::base::ValueRange GetLowRuntimeRange() override { return dummy_.GetLowRuntimeRange(); }
  int GetLowTransferVoltage() override { return dummy_.GetLowTransferVoltage(); }
  int GetHighTransferVoltage() override { return dummy_.GetHighTransferVoltage(); }
  void SetLowTransferVoltage(int volts) override { dummy_.SetLowTransferVoltage(volts); }
  void SetHighTransferVoltage(int volts) override { dummy_.SetHighTransferVoltage(volts); }
  std::vector<int> GetLowTransferVoltageChoices() override { return dummy_.GetLowTransferVoltageChoices(); }
  std::vector<int> GetHighTransferVoltageChoices() override { return dummy_.GetHighTransferVoltageChoices(); }
  bool IsTransferVoltageAdjustable() override { return dummy_.IsTransferVoltageAdjustable(); }
  int GetVoltageSensitivity() override { return dummy_.GetVoltageSensitivity(); }
  void SetVoltageSensitivity(int code) override { dummy_.SetVoltageSensitivity(code); }
  int GetInputVoltage() override { return dummy_.GetInputVoltage(); }
  int GetOutputVoltage() override { return dummy_.GetOutputVoltage(); }
  int GetBatteryVoltage() override { return dummy_.GetBatteryVoltage(); }
  int GetLoadPercent() override { return dummy_.GetLoadPercent(); }
  bool IsOverload() override { return dummy_.IsOverload(); }
  bool IsBoosting() override { return dummy_.IsBoosting(); }
  bool IsBucking() override { return dummy_.IsBucking(); }
  bool IsInputFrequencyFail() override { return dummy_.IsInputFrequencyFail(); }
  bool IsAcPresent() override { return dummy_.IsAcPresent(); }
  bool IsCharging() override { return dummy_.IsCharging(); }
  bool IsDischarging() override { return dummy_.IsDischarging(); }
  bool IsFullyCharged() override { return dummy_.IsFullyCharged(); }
  bool IsBatteryPresent() override { return dummy_.IsBatteryPresent(); }
  int GetInputConditionCode() override { return dummy_.GetInputConditionCode(); }
  bool IsBatteryLow() override { return dummy_.IsBatteryLow(); }
  bool IsRuntimeLow() override { return dummy_.IsRuntimeLow(); }
  int GetBatteryCapacity() override { return dummy_.GetBatteryCapacity(); }
  int GetRuntime() override { return dummy_.GetRuntime(); }
  void DisableAlarm() override { dummy_.DisableAlarm(); }
  void EnableAlarm() override { dummy_.EnableAlarm(); }
  void MuteAlarm() override { dummy_.MuteAlarm(); }
  int GetAlarmState() override { return dummy_.GetAlarmState(); }
  void StartQuickTest() override { dummy_.StartQuickTest(); }
  void AbortTest() override { dummy_.AbortTest(); }
  void StartDeepTest() override { dummy_.StartDeepTest(); }
  void ResetTest() override { dummy_.ResetTest(); }
  int GetTestResult() override { return dummy_.GetTestResult(); }
  void ShutdownOutput(int delay_s) override { dummy_.ShutdownOutput(delay_s); }
  void ShutdownOutputStayOff(int delay_s) override { dummy_.ShutdownOutputStayOff(delay_s); }
  void ShutdownOutputAndRestart(int off_delay_s, int on_delay_s) override { dummy_.ShutdownOutputAndRestart(off_delay_s, on_delay_s); }
  void CancelShutdownOutput() override { dummy_.CancelShutdownOutput(); }
  int GetOutputCountdown() override { return dummy_.GetOutputCountdown(); }
  int GetOutputCountdownState() override { return dummy_.GetOutputCountdownState(); }

 protected:
  // Passes the stored copy rather than a fresh argument. Anything `examine_` throws propagates out
  // of DoExamine unchanged.
  bool DoExamine() override { return examine_(info_); }

 private:
  // Set once from the factory's probe index and never changed.
  const int made_by_;
  const ExamineFunction examine_;
  // Default-constructed until the first Examine, so Info() before that returns an empty
  // description.
  device::ConnectionInfo info_;
  // Each ExaminedUps owns its own DummyUps, so values set through one object never show in
  // another.
  ups::base::DummyUps dummy_;
};

}  // namespace veltrix::search::testing
