#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "hid/descriptor/HidField.h"
#include "hid/operator/HidOperator.h"
#include "hid/descriptor/ReportDescriptor.h"
#include "hid/descriptor/ReportType.h"
#include "hid/operator/UsageValue.h"

namespace veltrix::ups::base::hidups {

// Where the values of a UPS of any maker live, found by usage wherever the
// HID Power Device class lets a device put them. Each quantity has a usage
// and a list of collection paths (below the top-level UPS or PowerSupply
// collection) in the order they are tried; the first path whose collection
// has the usage, as an input or a feature value, wins, and a collection that
// lacks the usage is passed over. Both the input value and the feature value
// of the winning collection are kept: the input twin is preferred when the
// device delivers input reports, the feature value is what is written.
//
// The table (Places) is data; Locate answers for any lookup function, so
// that hidinfo can explain a descriptor with the same rules the UPS uses.
//
// Threads: built on the UPS's thread; afterwards a slot may be switched to
// its input twin by a notice on the operator's worker thread while the UPS's
// thread reads it, so the current value of a slot is atomic.
class GenericUsageMapping {
 public:
  enum Slot : int {
    // Identity (string indexes).
    kProduct,
    kSerialNumber,
    kManufacturer,
    kDeviceChemistry,
    // Status bits.
    kAcPresent,
    kDischarging,
    kCharging,
    kBelowRemainingCapacityLimit,
    kRemainingTimeLimitExpired,
    kShutdownImminent,
    kOverload,
    kNeedReplacement,
    kBatteryPresent,
    kFullyCharged,
    kBoost,
    kBuck,
    // Battery.
    kRemainingCapacity,
    kRunTimeToEmpty,
    kRemainingCapacityLimit,
    kRemainingTimeLimit,
    kCapacityMode,        // 0 mAh, 1 mWh, 2 percent
    kFullChargeCapacity,  // in the CapacityMode's unit
    kBatteryVoltage,
    kBatteryConfigVoltage,
    kAudibleAlarmControl,
    // Input.
    kInputVoltage,
    kInputFrequency,
    kInputConfigVoltage,
    kInputConfigFrequency,
    kLowVoltageTransfer,
    kHighVoltageTransfer,
    // Output.
    kOutputVoltage,
    kPercentLoad,
    kActivePower,
    kConfigActivePower,
    // Commands.
    kDelayBeforeShutdown,
    kDelayBeforeStartup,
    kTest,
    kSlotCount
  };

  // (usage page, usage) pairs.
  using Path = hid::HidOperator::CollectionPath;

  // One quantity: its name (as hidinfo prints it), usage, and the paths
  // below the top-level collection, most likely first.
  struct Place {
    Slot slot;
    const char* name;
    std::uint16_t page;
    std::uint16_t usage;
    std::vector<Path> paths;
  };
  static const std::vector<Place>& Places();
  static const Place& PlaceOf(Slot slot);

  // Whether a value of `type` with this usage is in the collection the full
  // path names (the first collection whose ancestry matches, as the HID
  // operator finds it).
  using Exists = std::function<bool(hid::ReportType type, std::uint16_t page, std::uint16_t usage, const Path& path)>;
  struct Location {
    Path path;  // full path, top-level collection first
    bool input = false;
    bool feature = false;
    bool output = false;
  };
  // Where the quantity is on a device whose top-level collection has
  // `top_usage` (0x04 UPS, 0x05 PowerSupply); none when nowhere.
  static std::optional<Location> Locate(const Place& place, std::uint16_t top_usage, const Exists& exists);

  // Lookups on a parsed descriptor with the operator's rules, for checking
  // a device before it is opened (the probe, hidinfo). The descriptor must
  // outlive the function.
  static const hid::HidField* FindField(const hid::ReportDescriptor& descriptor, hid::ReportType type,
                                        std::uint16_t page, std::uint16_t usage, const Path& path);
  static Exists ExistsIn(const hid::ReportDescriptor& descriptor);

  // Binds every slot on an opened operator.
  static std::unique_ptr<GenericUsageMapping> Build(std::uint16_t top_usage, hid::HidOperator& op);

  // The value a slot answers from now: the input twin or the feature value.
  hid::UsageValue* Get(Slot slot) const { return current_[slot].load(std::memory_order_acquire); }
  void Replace(Slot slot, hid::UsageValue* value) { current_[slot].store(value, std::memory_order_release); }
  hid::UsageValue* GetFeature(Slot slot) const { return feature_[slot]; }
  hid::UsageValue* GetInput(Slot slot) const { return input_[slot]; }
  bool Has(Slot slot) const { return Get(slot) != nullptr; }
  // The value to write: the feature value, else the output-report one.
  hid::UsageValue* Writable(Slot slot) const { return feature_[slot] != nullptr ? feature_[slot] : output_[slot]; }

 private:
  GenericUsageMapping() = default;

  std::array<std::atomic<hid::UsageValue*>, kSlotCount> current_{};
  std::array<hid::UsageValue*, kSlotCount> feature_{};
  std::array<hid::UsageValue*, kSlotCount> input_{};
  std::array<hid::UsageValue*, kSlotCount> output_{};
};

}  // namespace veltrix::ups::base::hidups
