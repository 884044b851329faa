#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "device/Device.h"
#include "hid/operator/UsageValue.h"
#include "ups/hidups/ProxyUsageValue.h"
#include "ups/hidups/Quirks.h"
#include "ups/hidups/UpsImpBase.h"
#include "ups/hidups/UsageMapping.h"

namespace veltrix::ups::base::hidups {

// A USB HID Power Device UPS. Values come from the usage mapping in the
// units the HID operator answers (millivolts, millihertz, watts, others as
// they are) and are converted to the units of Ups. Identity strings are read
// once during the examination.
//
// Errors: once the device is gone, measurement queries and every command
// throw hid::DeviceRemovedError; identity, ratings and capabilities answer
// what was read. A slot the device does not have answers 0 or false.
//
// Threads: as Ups (the examination thread, then the service's thread); the
// operator's worker updates values and runs the notices meanwhile.
class UpsImp final : public UpsImpBase {
 public:
  explicit UpsImp(std::shared_ptr<device::Device> device);
  ~UpsImp() override;

  bool IsSupported(UpsFeature feature) override;
  std::string GetModelName() override;
  std::string GetSerialNumber() override;
  std::string GetBatteryType() override;
  std::string GetFirmwareVersion() override;
  std::string GetUsbFirmwareVersion() override;
  std::string GetLcdFirmwareVersion() override;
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

  const Quirks& quirks() const { return quirks_; }

 protected:
  bool Initialize() override;

 private:
  using Slot = UsageMapping::Slot;

  // The proxy of a slot if it has one, else the slot's value; null when
  // neither exists.
  hid::UsageValue* Pick(Slot slot) const;
  // The chosen transfer value: output side, else input side.
  hid::UsageValue* Transfer(bool high) const;
  // Measurement reads: throw once the device is gone.
  int Read(Slot slot);
  bool Bit(Slot slot);
  // Writes one value and commits it; nothing when the slot is empty.
  void Write(hid::UsageValue* value, int physical);
  void Commit();
  void CheckPresent();
  std::string ReadString(Slot slot);
  std::vector<int> TransferChoices(bool high);
  // The restart or off value that means "none": the physical minimum when
  // the usage has physical bounds, else -1.
  static int NoneValue(const hid::UsageValue& value);
  // The largest delay a usage takes: the physical maximum, or the logical
  // one when the physical maximum is 0.
  static int MaximumOf(const hid::UsageValue* value);
  int OffDelay(int delay_s) const;
  bool HasUpSerialPrefix() const;
  // After the first load: false when a value the service needs was never
  // read; every other value never read is dropped, so that it counts as
  // absent instead of answering 0.
  bool ForgetUnread();
  void CreateProxies();
  void ChooseWatched();
  // The output delays change by themselves only while a countdown runs:
  // they are re-read every second from the command that starts one until
  // the UPS reports none again.
  void WatchCountdown(bool watch);

  std::unique_ptr<UsageMapping> mapping_;
  bool countdown_watched_ = false;
  std::array<std::unique_ptr<ProxyUsageValue>, UsageMapping::kSlotCount> proxies_;
  Quirks quirks_;
  std::string model_;
  std::string serial_string_;  // iSerialNumber, whatever the layout
  std::string battery_type_;
  std::string firmware_;
  std::string usb_firmware_;
  std::string lcd_firmware_;
};

}  // namespace veltrix::ups::base::hidups
