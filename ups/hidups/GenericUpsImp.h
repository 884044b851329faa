#pragma once

#include <cstdint>
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "device/Device.h"
#include "hid/operator/UsageValue.h"
#include "ups/hidups/GenericUsageMapping.h"
#include "ups/hidups/UpsImpBase.h"

namespace veltrix::ups::base::hidups {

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
//   - an output countdown is stopped (and a restart held off) with the
//     field's own "no countdown", never with 0; a restart delay is written
//     as the off delay plus the time off, since both count from the write;
//   - capacities in mAh or mWh (CapacityMode 0 or 1) are percent of
//     FullChargeCapacity; transfer voltages are also found on the output;
//     PowerSummary's Voltage is the battery's, never the output's;
//   - a voltage or frequency whose declared unit gives an implausible
//     reading (mains 80-300 V, battery 6-300 V, 40-70 Hz) is read with the
//     one power of ten that makes it plausible, when there is exactly one;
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

  // What a voltage or frequency slot measures: mains voltages, battery
  // voltages, frequencies, or none of these; and the readings, in volts or
  // hertz, that such a quantity can plausibly have.
  enum class Kind { kMains, kBattery, kFrequency, kOther };
  static Kind KindOf(GenericUsageMapping::Slot slot);
  static ValueRange PlausibleRange(Kind kind);
  static bool Plausible(Kind kind, double units);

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
  // A reading as a plain number (logical range mapped to the physical one,
  // no unit) and the power of ten that turns it into volts (hertz): the one
  // the field declares (or a quirk gives), or, where that gives an
  // implausible reading and exactly one other does not, that other.
  struct Reading {
    long long plain = 0;
    int declared = 0;
    int decade = 0;
  };
  Reading Read(Slot slot, const hid::UsageValue& value) const;
  static long long Milli(const Reading& reading);
  // Voltages in millivolts and frequencies in millihertz, whatever unit
  // (or none) the field declares, with the quirks applied and a lying
  // declaration corrected.
  int Millivolts(Slot slot);
  int Millihertz(Slot slot);
  // The value SetPhysicalValue takes to write `volts` to the slot; none
  // where the field cannot carry it exactly.
  std::optional<int> LayerValueFor(Slot slot, int volts);
  int Seconds(Slot slot);
  // Writes the feature (or output) value of a slot and commits; a slot the
  // device lacks is traced as unsupported and nothing is written.
  void Write(Slot slot, int physical, const char* what);
  void WriteVolts(Slot slot, int volts, const char* what);
  void Unsupported(const char* what);
  std::string ReadString(Slot slot);
  // FullChargeCapacity where CapacityMode makes capacities amounts (mAh,
  // mWh) instead of percent; 0 otherwise.
  int FullCharge();
  // A capacity amount as percent of the full charge.
  int Percent(int amount);
  std::vector<int> TransferChoices(Slot slot);
  // Volts of a transfer slot's range, ordered.
  ValueRange TransferRange(Slot slot);
  static int MaximumOf(const hid::UsageValue* value);
  // Output countdowns: the field's own "no countdown" (-1 where the field
  // can hold it, else its logical maximum), and a delay as the field takes
  // it (whole minutes with the delay_minutes quirk, rounded up; kept below
  // the field's "no countdown").
  static bool HoldsMinusOne(const hid::UsageValue& value);
  static int NoCountdown(const hid::UsageValue& value);
  int EncodeDelay(const hid::UsageValue& value, int seconds) const;
  int WrittenDelay(Slot slot, int seconds) const;
  void WriteDelay(Slot slot, int seconds, const char* what);
  void WriteNoCountdown(Slot slot, const char* what);
  void ChooseFreshValues();

  std::unique_ptr<GenericUsageMapping> mapping_;
  std::uint16_t top_usage_ = 0;
  std::uint32_t quirks_ = 0;
  std::string model_;
  std::string serial_;
  std::string manufacturer_;
  std::string chemistry_;
  std::set<std::string> reported_unsupported_;
  int nominal_volts_ = 0;
  // The power of ten each slot is read with, once a reading settled it.
  mutable std::array<std::optional<int>, GenericUsageMapping::kSlotCount> decade_{};
  // Declared power of ten -> the one a mains voltage declared so needed.
  mutable std::map<int, int> corrected_;  // without ConfigVoltage: taken from the input on mains
};

}  // namespace veltrix::ups::base::hidups
