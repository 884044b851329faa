#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "hid/operator/HidOperator.h"
#include "hid/operator/UsageValue.h"

namespace veltrix::ups::base::hidups {

// Where each quantity the HID UPS uses lives on the device: one slot per
// quantity, holding the bound usage value (or null), and for the maker's
// layout the input-report twin of a slot where the device has one. The
// layout depends on the vendor: 0x051D has its own; every other vendor gets
// the maker's layout, which includes the vendor page 0xFF01.
//
// Threads: built and changed on the UPS's thread during initialisation;
// afterwards a slot may be switched to its twin by a notice on the
// operator's worker thread while the UPS's thread reads it, so slots are
// atomic. Twins do not change after initialisation.
class UsageMapping {
 public:
  static constexpr std::uint16_t kOtherVendorId = 0x051D;

  enum Slot : int {
    // PowerSummary, feature.
    kProduct,
    kSerialNumber,
    kDeviceChemistry,
    kOemInformation,
    kManufacturer,
    kRechargeable,
    kCapacityMode,
    kDesignCapacity,
    kCapacityGranularity1,
    kCapacityGranularity2,
    kWarningCapacityLimit,
    kRemainingCapacityLimit,
    kFullChargeCapacity,
    kRemainingTimeLimit,
    kBatteryConfigVoltage,
    kBatteryVoltage,
    kAudibleAlarmControl,
    kVendorFlag,           // 0xFF01:0xAC
    kFirmwareIndex,        // 0xFF01:0xD0
    kUsbFirmwareIndex,     // 0xFF01:0xD1
    kLcdFirmwareIndex,     // 0xFF01:0xD2
    kInputConditionCode,   // 0xFF01:0x9E
    // Input.
    kInputConfigVoltage,
    kInputVoltage,
    kConfigFrequency,
    kFrequency,
    kInputLowTransfer,
    kInputHighTransfer,
    // Output.
    kOutputVoltage,
    kPercentLoad,
    kTest,
    kDelayBeforeShutdown,
    kDelayBeforeStartup,
    kConfigActivePower,
    kOverload,
    kBoost,
    kBuck,
    kOutputLowTransfer,
    kOutputHighTransfer,
    kVoltageSensitivity,   // 0xFF01:0x43
    // PowerSummary.
    kRemainingCapacity,
    kRunTimeToEmpty,
    // PresentStatus.
    kAcPresent,
    kCharging,
    kDischarging,
    kBatteryPresent,
    kBelowRemainingCapacityLimit,
    kRemainingTimeLimitExpired,
    kFullyCharged,
    kAlarmInhibited,
    kSlotCount
  };

  // Looks up every slot of the vendor's layout on an opened operator.
  static std::unique_ptr<UsageMapping> Build(std::uint16_t vendor_id, hid::HidOperator& op);

  bool IsMakerLayout() const { return maker_layout_; }
  hid::UsageValue* Get(Slot slot) const { return slots_[slot].load(std::memory_order_acquire); }
  void Replace(Slot slot, hid::UsageValue* value) { slots_[slot].store(value, std::memory_order_release); }
  hid::UsageValue* GetTwin(Slot slot) const { return twins_[slot]; }
  void DropTwin(Slot slot) { twins_[slot] = nullptr; }

 private:
  explicit UsageMapping(bool maker_layout) : maker_layout_(maker_layout) {}

  const bool maker_layout_;
  std::array<std::atomic<hid::UsageValue*>, kSlotCount> slots_{};
  std::array<hid::UsageValue*, kSlotCount> twins_{};
};

}  // namespace veltrix::ups::base::hidups
