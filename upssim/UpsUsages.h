#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "upssim/UpsModel.h"
#include "upssim/UsageSource.h"

namespace veltrix::upssim {

// The UPS's values as HID Power Device usages: a table keyed by report type,
// usage and collection path (below the UPS collection: PowerSummary with its
// PresentStatus, Input, Output) that reads the model and passes host writes
// of settings to it. Feature values and their input-report twins read the
// same model quantity; only feature values are writable. Also holds the
// device strings that the string-index usages point at.
//
// One thread (the simulator's).
class UpsUsages : public UsageSource {
 public:
  static constexpr const char* kManufacturer = "Veltrix Systems";
  static constexpr const char* kProduct = "Ambervale Virtual UPS 1500";
  static constexpr const char* kSerialNumber = "AV15S0000001";
  static constexpr const char* kChemistry = "PbAc";
  static constexpr const char* kOemInformation = "Ambervale";
  static constexpr const char* kFirmware = "2024.05.10";
  static constexpr const char* kUsbFirmware = "USB 2.01";
  static constexpr const char* kDisplayFirmware = "LCD 1.00";

  explicit UpsUsages(UpsModel& model);

  std::optional<std::int64_t> Read(const UsageKey& key) const override;
  bool Write(const UsageKey& key, std::int64_t value) override;

  // A key of another layout (status bits directly in PowerSummary, values
  // in Battery, BatterySystem, PowerConverter or an Outlet, a PowerSupply
  // top level) moved to the model's own place for the same quantity; none
  // for a key already at a model place or outside the Power Device page.
  // Read and Write use it when a key is not in the table, so the model can
  // serve any layout of the class.
  static std::optional<UsageKey> AtModelPlace(const UsageKey& key);

  // Every key of the table, for checking a descriptor against it.
  std::vector<UsageKey> Keys() const;
  // The device string with a USB string index; none for unknown indexes.
  static std::optional<std::string> String(int index);

 private:
  struct Entry {
    std::function<std::int64_t(const UpsModel&)> read;
    std::function<bool(UpsModel&, std::int64_t)> write;  // empty when read-only
  };
  void Add(hid::ReportType type, UsageKey::CollectionPath path, std::uint16_t page, std::uint16_t usage,
           Entry entry);
  // A feature value and its input-report twin.
  void AddBoth(UsageKey::CollectionPath path, std::uint16_t page, std::uint16_t usage, Entry entry);

  using Table = std::map<UsageKey, Entry>;
  Table::const_iterator Find(const UsageKey& key) const;

  UpsModel& model_;
  Table table_;
};

}  // namespace veltrix::upssim
