#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "device/Device.h"
#include "hid/UsageValue.h"
#include "ups/hidups/GenericUsageMapping.h"
#include "ups/hidups/UpsImpBase.h"

namespace veltrix::ups::concise::hidups {

// A UPS of any maker that follows the USB HID Power Device class: a HID
// interface whose top-level collection is UPS or PowerSupply. Values are
// found by usage wherever the class lets a device put them
// (GenericUsageMapping), corrected by the device's quirks (QuirkTable), and
// the capabilities follow what the descriptor has:
//   - on battery: Discharging, or ACPresent reported false; the power source
//     follows ACPresent when the device measures no output voltage;
//   - low battery without RunTimeToEmpty: BelowRemainingCapacityLimit,
//     ShutdownImminent, or RemainingCapacity at or below
//     RemainingCapacityLimit; the runtime is then not offered;
//   - a voltage (or frequency) without a unit is volts (hertz) when its range
//     fits mains values;
//   - identity from the device's iProduct, iSerialNumber and iManufacturer
//     strings, the model falling back to the interface's product name.
// A command for a field the device does not have changes nothing, is traced
// once as unsupported, and Offers answers false for it.
//
// Errors and threads: as UpsImp.
class GenericUpsImp final : public UpsImpBase {
 public:
  explicit GenericUpsImp(std::shared_ptr<device::Device> device);
  ~GenericUpsImp() override;

  bool Offers(UpsOffer offer) override;
  bool IsSupported(UpsFeature feature) override;
  std::string GetModelName() override { return model_; }
  std::string GetSerialNumber() override { return serial_; }
  std::string GetBatteryType() override { return chemistry_; }
  std::string GetFirmwareVersion() override { return std::string(); }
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

  std::uint32_t quirks() const { return quirks_; }
  const GenericUsageMapping* mapping() const { return mapping_.get(); }
  std::string GetManufacturer() const { return manufacturer_; }

 protected:
  bool IsUpsInterface(hid::HidOperator& op) override;
  bool Initialize() override;

 private:
  using Slot = GenericUsageMapping::Slot;

  void CheckPresent();
  // The slot is bound and its value known: read from the device at least
  // once. A value the device never delivered is unknown, not 0.
  bool Has(Slot slot) const { return mapping_ && mapping_->Has(slot) && mapping_->Get(slot)->HasBeenRead(); }
  // The slot's current contents in its physical units; 0 when unbound.
  int Raw(Slot slot);
  bool Bit(Slot slot) { return Raw(slot) != 0; }
  // Voltages in millivolts and frequencies in millihertz, whatever unit
  // (or none) the field declares, with the quirks applied.
  int Millivolts(Slot slot);
  int Millihertz(Slot slot);
  int Seconds(Slot slot);
  // Writes the feature (or output) value of a slot and commits; a slot the
  // device lacks is traced as unsupported and nothing is written.
  void Write(Slot slot, int physical, const char* what);
  void WriteVolts(Slot slot, int volts, const char* what);
  void Unsupported(const char* what);
  std::string ReadString(Slot slot);
  std::vector<int> TransferChoices(Slot slot);
  // Volts of a transfer slot's range, ordered.
  ValueRange TransferRange(Slot slot);
  static int NoneValue(const hid::UsageValue& value);
  static int MaximumOf(const hid::UsageValue* value);
  void ChooseFreshValues();

  std::unique_ptr<GenericUsageMapping> mapping_;
  std::uint16_t top_usage_ = 0;
  std::uint32_t quirks_ = 0;
  std::string model_;
  std::string serial_;
  std::string manufacturer_;
  std::string chemistry_;
  std::set<std::string> reported_unsupported_;
  int nominal_volts_ = 0;  // without ConfigVoltage: taken from the input on mains
};

}  // namespace veltrix::ups::concise::hidups
