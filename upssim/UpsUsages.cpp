/*
 * Maps HID Power Device usage keys to reads and writes of the UPS model, and moves keys from other
 * descriptor layouts to the model's own collection paths. The constructor fills the table once
 * through Add and AddBoth, using small lambdas that adapt UpsModel getters and setters to 64-bit
 * values in the access layer's units. Read and Write both go through Find, which tries the exact
 * key first and then the key AtModelPlace relocates. String answers the string indexes that the
 * fixed identity entries report.
 */
#include "upssim/UpsUsages.h"

#include <limits>

namespace veltrix::upssim {
namespace {

using hid::ReportType;
using Path = UsageKey::CollectionPath;

// The HID Power Device and Battery System usage pages, plus a vendor-defined page.
constexpr std::uint16_t kPowerPage = 0x84;
constexpr std::uint16_t kBatteryPage = 0x85;
constexpr std::uint16_t kVendorPage = 0xFF01;

// Each collection is a (usage page, usage) pair; these five build the collection paths used below.
const std::pair<std::uint16_t, std::uint16_t> kUps{kPowerPage, 0x04};
const std::pair<std::uint16_t, std::uint16_t> kPowerSummary{kPowerPage, 0x24};
const std::pair<std::uint16_t, std::uint16_t> kPresentStatus{kPowerPage, 0x02};
const std::pair<std::uint16_t, std::uint16_t> kInput{kPowerPage, 0x1A};
const std::pair<std::uint16_t, std::uint16_t> kOutput{kPowerPage, 0x1C};

// String indexes of the device strings.
enum StringIndex : int {
  // Indexes run from 1 to 8 in this order; the identity entries report these numbers, and String
  // maps each back to its text.
  kManufacturerIndex = 1,
  kProductIndex,
  kSerialIndex,
  kChemistryIndex,
  kOemIndex,
  kFirmwareIndex,
  kUsbFirmwareIndex,
  kDisplayFirmwareIndex,
};

constexpr std::int64_t kMilli = 1000;

// Clamps a 64-bit host value into int range, so an oversized write reaches the setter as INT_MIN
// or INT_MAX instead of wrapping around to an unrelated value.
int Narrow(std::int64_t value) {
  if (value < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  if (value > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  return static_cast<int>(value);
}

// A constant read-only value.
template <typename T>
auto Fixed(T value) {
  // Ignores the model and returns the captured value widened to int64, so Fixed(kProductIndex)
  // always reads 2.
  return [value](const UpsModel&) { return static_cast<std::int64_t>(value); };
}

// Volts of the model in millivolts, rounded back to whole volts on writes.
std::int64_t ToVolts(std::int64_t millivolts) {
  // Rounds half away from zero: 229500 mV gives 230 V, 229499 mV gives 229 V, and -1500 mV gives
  // -2 V.
  return millivolts >= 0 ? (millivolts + kMilli / 2) / kMilli : -((-millivolts + kMilli / 2) / kMilli);
}

}  // namespace

UpsUsages::UpsUsages(UpsModel& model) : model_(model) {
  const Path summary{kUps, kPowerSummary};
  const Path status{kUps, kPowerSummary, kPresentStatus};
  const Path input{kUps, kInput};
  const Path output{kUps, kOutput};
  // Builds a full read-only Entry that returns 1 or 0; the other helpers return only a reader or
  // writer function.
  auto flag = [](bool (UpsModel::*get)() const) {
    return Entry{[get](const UpsModel& m) { return static_cast<std::int64_t>((m.*get)() ? 1 : 0); }, {}};
  };
  auto number = [](int (UpsModel::*get)() const) {
    return [get](const UpsModel& m) { return static_cast<std::int64_t>((m.*get)()); };
  };
  // Whole volts or hertz times 1000, so 230 V reads as 230000.
  auto milli = [](int (UpsModel::*get)() const) {
    return [get](const UpsModel& m) { return static_cast<std::int64_t>((m.*get)()) * kMilli; };
  };
  // The setter's bool result becomes the result of Write, so a value the model refuses makes the
  // host write fail.
  auto setting = [](bool (UpsModel::*set)(int)) {
    return [set](UpsModel& m, std::int64_t v) { return (m.*set)(Narrow(v)); };
  };
  // The host writes millivolts, and the setter gets whole volts: a write of 180000 calls
  // SetLowTransfer(180).
  auto volt_setting = [](bool (UpsModel::*set)(int)) {
    return [set](UpsModel& m, std::int64_t v) { return (m.*set)(Narrow(ToVolts(v))); };
  };

  // PowerSummary: identity and battery.
  Add(ReportType::kFeature, summary, kPowerPage, 0xFE, {Fixed(kProductIndex), {}});
  Add(ReportType::kFeature, summary, kPowerPage, 0xFF, {Fixed(kSerialIndex), {}});
  Add(ReportType::kFeature, summary, kBatteryPage, 0x89, {Fixed(kChemistryIndex), {}});
  Add(ReportType::kFeature, summary, kBatteryPage, 0x8F, {Fixed(kOemIndex), {}});
  Add(ReportType::kFeature, summary, kPowerPage, 0xFD, {Fixed(kManufacturerIndex), {}});
  Add(ReportType::kFeature, summary, kBatteryPage, 0x8B, {Fixed(1), {}});    // Rechargeable
  Add(ReportType::kFeature, summary, kBatteryPage, 0x2C, {Fixed(2), {}});    // CapacityMode: percent
  Add(ReportType::kFeature, summary, kBatteryPage, 0x83, {Fixed(100), {}});  // DesignCapacity
  Add(ReportType::kFeature, summary, kBatteryPage, 0x8D, {Fixed(1), {}});    // CapacityGranularity1
  Add(ReportType::kFeature, summary, kBatteryPage, 0x8E, {Fixed(1), {}});    // CapacityGranularity2
  Add(ReportType::kFeature, summary, kBatteryPage, 0x8C, {Fixed(20), {}});   // WarningCapacityLimit
  Add(ReportType::kFeature, summary, kBatteryPage, 0x29,
      {number(&UpsModel::CapacityLimit), setting(&UpsModel::SetCapacityLimit)});
  Add(ReportType::kFeature, summary, kBatteryPage, 0x67, {Fixed(100), {}});  // FullChargeCapacity
  Add(ReportType::kFeature, summary, kBatteryPage, 0x2A,
      {number(&UpsModel::TimeLimit), setting(&UpsModel::SetTimeLimit)});
  Add(ReportType::kFeature, summary, kPowerPage, 0x40, {Fixed(24 * kMilli), {}});  // battery ConfigVoltage
  Add(ReportType::kFeature, summary, kPowerPage, 0x30, {number(&UpsModel::BatteryMillivolts), {}});
  Add(ReportType::kFeature, summary, kVendorPage, 0xAC, {Fixed(1), {}});
  Add(ReportType::kFeature, summary, kVendorPage, 0xD0, {Fixed(kFirmwareIndex), {}});
  Add(ReportType::kFeature, summary, kVendorPage, 0xD1, {Fixed(kUsbFirmwareIndex), {}});
  Add(ReportType::kFeature, summary, kVendorPage, 0xD2, {Fixed(kDisplayFirmwareIndex), {}});
  // AddBoth registers the feature entry and an input-report copy; only the feature entry keeps the
  // writer.
  AddBoth(summary, kPowerPage, 0x5A, {number(&UpsModel::Alarm), setting(&UpsModel::SetAlarm)});
  AddBoth(summary, kVendorPage, 0x9E, {number(&UpsModel::InputCondition), {}});
  AddBoth(summary, kBatteryPage, 0x66, {number(&UpsModel::Capacity), {}});  // RemainingCapacity
  AddBoth(summary, kBatteryPage, 0x68, {number(&UpsModel::Runtime), {}});   // RunTimeToEmpty

  // PresentStatus.
  AddBoth(status, kBatteryPage, 0xD0, flag(&UpsModel::AcPresent));
  AddBoth(status, kBatteryPage, 0x44, flag(&UpsModel::Charging));
  AddBoth(status, kBatteryPage, 0x45, flag(&UpsModel::Discharging));
  AddBoth(status, kBatteryPage, 0xD1, {Fixed(1), {}});  // BatteryPresent
  AddBoth(status, kBatteryPage, 0x42, flag(&UpsModel::BelowCapacityLimit));
  AddBoth(status, kBatteryPage, 0x43, flag(&UpsModel::TimeLimitExpired));
  AddBoth(status, kBatteryPage, 0x46, flag(&UpsModel::FullyCharged));

  // Input.
  Add(ReportType::kFeature, input, kPowerPage, 0x40, {Fixed(UpsModel::kNominalVoltage * kMilli), {}});
  Add(ReportType::kFeature, input, kPowerPage, 0x42, {Fixed(UpsModel::kNominalFrequency * kMilli), {}});
  AddBoth(input, kPowerPage, 0x30, {milli(&UpsModel::InputVoltage), {}});
  Add(ReportType::kFeature, input, kPowerPage, 0x32, {milli(&UpsModel::InputFrequency), {}});  // millihertz
  // The transfer points are registered under Input here and under Output below with the same
  // getter and setter, so either path reads and writes the same model value.
  AddBoth(input, kPowerPage, 0x53, {milli(&UpsModel::LowTransfer), volt_setting(&UpsModel::SetLowTransfer)});
  AddBoth(input, kPowerPage, 0x54, {milli(&UpsModel::HighTransfer), volt_setting(&UpsModel::SetHighTransfer)});

  // Output.
  Add(ReportType::kFeature, output, kPowerPage, 0x44, {Fixed(900), {}});  // ConfigActivePower, watts
  Add(ReportType::kFeature, output, kPowerPage, 0x57,
      {number(&UpsModel::ShutdownDelay), setting(&UpsModel::SetShutdownDelay)});
  Add(ReportType::kFeature, output, kPowerPage, 0x56,
      {number(&UpsModel::StartupDelay), setting(&UpsModel::SetStartupDelay)});
  AddBoth(output, kPowerPage, 0x30, {milli(&UpsModel::OutputVoltage), {}});
  AddBoth(output, kPowerPage, 0x35, {number(&UpsModel::Load), {}});
  // Host writes go through WriteTest, which decides which codes start, abort or clear a test.
  AddBoth(output, kPowerPage, 0x58, {number(&UpsModel::TestResult), setting(&UpsModel::WriteTest)});
  AddBoth(output, kPowerPage, 0x65, flag(&UpsModel::Overload));
  AddBoth(output, kPowerPage, 0x6E, flag(&UpsModel::Boost));
  AddBoth(output, kPowerPage, 0x6F, flag(&UpsModel::Buck));
  AddBoth(output, kPowerPage, 0x53, {milli(&UpsModel::LowTransfer), volt_setting(&UpsModel::SetLowTransfer)});
  AddBoth(output, kPowerPage, 0x54, {milli(&UpsModel::HighTransfer), volt_setting(&UpsModel::SetHighTransfer)});
  AddBoth(output, kVendorPage, 0x43, {number(&UpsModel::Sensitivity), setting(&UpsModel::SetSensitivity)});
}

void UpsUsages::Add(hid::ReportType type, UsageKey::CollectionPath path, std::uint16_t page, std::uint16_t usage,
                    Entry entry) {
  // Assigning through operator[] means a second Add with an equal key replaces the earlier entry.
  table_[UsageKey{type, page, usage, std::move(path)}] = std::move(entry);
}

void UpsUsages::AddBoth(UsageKey::CollectionPath path, std::uint16_t page, std::uint16_t usage, Entry entry) {
  // The reader is copied before the next line moves `entry`; reversing the order would leave the
  // input twin with an empty reader.
  Add(ReportType::kInput, path, page, usage, Entry{entry.read, {}});
  Add(ReportType::kFeature, std::move(path), page, usage, std::move(entry));
}

// static
std::optional<UsageKey> UpsUsages::AtModelPlace(const UsageKey& key) {
  // Only keys under a top-level Power Device collection with usage kUps or 0x05 are relocated; an
  // empty path or any other top level gets none.
  if (key.path.empty() || key.path[0].first != kPowerPage ||
      (key.path[0].second != kUps.second && key.path[0].second != 0x05)) {
    return std::nullopt;
  }
  const Path summary{kUps, kPowerSummary};
  const Path status{kUps, kPowerSummary, kPresentStatus};
  const Path input{kUps, kInput};
  const Path output{kUps, kOutput};
  // The copy keeps the report type, page and usage, and only the path is replaced.
  UsageKey moved = key;
  const bool status_bit = key.usage_page == kBatteryPage &&
                          (key.usage == 0xD0 || key.usage == 0x44 || key.usage == 0x45 || key.usage == 0xD1 ||
                           key.usage == 0x42 || key.usage == 0x43 || key.usage == 0x46);
  // Output conditions, and the commands on the output (the delays and Test),
  // wherever a layout puts them.
  const bool output_bit =
      key.usage_page == kPowerPage && (key.usage == 0x65 || key.usage == 0x6E || key.usage == 0x6F ||
                                       key.usage == 0x56 || key.usage == 0x57 || key.usage == 0x58);
  // Status bits and output usages are placed by usage alone, whatever collections the key passed
  // through.
  if (status_bit) {
    moved.path = status;
  } else if (output_bit) {
    moved.path = output;
  } else {
    // The innermost collection with a role decides: an Input, an Output (or
    // an Outlet or PowerConverter), else the summary (PowerSummary,
    // Battery, BatterySystem, or the top level itself).
    moved.path = summary;
    // Walks from the innermost collection outward, skipping collections of other pages. For
    // example, [UPS, PowerSummary, Input] becomes input, but [UPS, Input, PowerSummary] stays
    // summary.
    for (auto node = key.path.rbegin(); node != key.path.rend(); ++node) {
      if (node->first != kPowerPage) continue;
      if (node->second == kInput.second) {
        moved.path = input;
        break;
      }
      if (node->second == kOutput.second || node->second == 0x20 || node->second == 0x16) {
        moved.path = output;
        break;
      }
      // A summary-like collection stops the walk and keeps summary, so an outer Input or Output
      // does not override it.
      if (node->second == kPowerSummary.second || node->second == 0x12 || node->second == 0x10) break;
    }
  }
  // An unchanged path means the key was already at a model place, so a second lookup could not
  // find anything new.
  if (moved.path == key.path) return std::nullopt;
  return moved;
}

// The exact match comes first, so keys the table knows are never relocated; a relocated key can
// still miss and yield end().
UpsUsages::Table::const_iterator UpsUsages::Find(const UsageKey& key) const {
  auto it = table_.find(key);
  if (it != table_.end()) return it;
  // A layout other than the model's own: the same quantity by its role.
  if (auto moved = AtModelPlace(key)) return table_.find(*moved);
  return table_.end();
}

// The value is computed from the model on every call; nothing is cached between reads.
std::optional<std::int64_t> UpsUsages::Read(const UsageKey& key) const {
  auto it = Find(key);
  if (it == table_.end()) return std::nullopt;
  return it->second.read(model_);
}

// False for an unknown key, for an input-report key or read-only feature (empty writer), and when
// the model's setter refuses the value.
bool UpsUsages::Write(const UsageKey& key, std::int64_t value) {
  auto it = Find(key);
  if (it == table_.end() || !it->second.write) return false;
  return it->second.write(model_, value);
}

// Keys come out in std::map order, that is, sorted by UsageKey's defaulted comparison of type,
// page, usage and path.
std::vector<UsageKey> UpsUsages::Keys() const {
  std::vector<UsageKey> keys;
  keys.reserve(table_.size());
  for (const auto& [key, entry] : table_) keys.push_back(key);
  return keys;
}

// Indexes outside 1 to 8 give none.
std::optional<std::string> UpsUsages::String(int index) {
  switch (index) {
    case kManufacturerIndex: return kManufacturer;
    case kProductIndex: return kProduct;
    case kSerialIndex: return kSerialNumber;
    case kChemistryIndex: return kChemistry;
    case kOemIndex: return kOemInformation;
    case kFirmwareIndex: return kFirmware;
    case kUsbFirmwareIndex: return kUsbFirmware;
    case kDisplayFirmwareIndex: return kDisplayFirmware;
    default: return std::nullopt;
  }
}

}  // namespace veltrix::upssim
