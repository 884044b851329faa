/*
 * Locates each UPS quantity in a HID Power Device descriptor by trying collection paths below the
 * top-level collection in order. Places pairs every slot with its usage and path list; Locate
 * prefixes each path with the top-level node and asks an Exists function about input, feature and
 * output values, stopping at the first path with any. Exists comes from ExistsIn, which searches a
 * parsed descriptor through FindField and FindCollection, or from Build, which asks an opened
 * operator and then binds the values found.
 */
#include "ups/hidups/GenericUsageMapping.h"

#include <algorithm>

namespace veltrix::ups::base::hidups {
namespace {

using hid::ReportType;
using S = GenericUsageMapping;
using Path = GenericUsageMapping::Path;
using Node = std::pair<std::uint16_t, std::uint16_t>;

// Usage pages of the HID Power Device (0x84) and Battery System (0x85) classes; every collection
// named here, and the top-level node Locate adds, uses 0x84.
constexpr std::uint16_t kPower = 0x84;
constexpr std::uint16_t kBattery = 0x85;

// Collections of the Power Device page.
constexpr Node kPresentStatus{kPower, 0x02};
constexpr Node kBatterySystem{kPower, 0x10};
constexpr Node kBatteryNode{kPower, 0x12};
constexpr Node kPowerConverter{kPower, 0x16};
constexpr Node kOutletSystem{kPower, 0x18};
constexpr Node kInput{kPower, 0x1A};
constexpr Node kOutput{kPower, 0x1C};
constexpr Node kOutlet{kPower, 0x20};
constexpr Node kPowerSummary{kPower, 0x24};

// Status bits: the summary's status first (what the class defines for a
// UPS), then status directly under the top level, then the summary or the
// battery themselves, for devices that put their bits there.
const std::vector<Path> kStatusPaths = {
    {kPowerSummary, kPresentStatus},
    {kPresentStatus},
    {kPowerSummary},
    {kBatteryNode, kPresentStatus},
    {kBatteryNode},
    {kBatterySystem, kPresentStatus},
    {kBatterySystem},
    {kBatterySystem, kBatteryNode, kPresentStatus},
    {kBatterySystem, kBatteryNode},
    {},
};
// Output conditions: the output's own status first, then the general one.
const std::vector<Path> kOutputStatusPaths = {
    {kOutput, kPresentStatus},
    {kOutput},
    {kPowerConverter, kOutput, kPresentStatus},
    {kPowerConverter, kOutput},
    {kPowerConverter, kPresentStatus},
    {kPowerSummary, kPresentStatus},
    {kPresentStatus},
    {kPowerSummary},
    {},
};
// An empty path stands for the top-level collection itself; here it is tried last, after
// PowerSummary and the battery collections.
const std::vector<Path> kBatteryPaths = {
    {kPowerSummary},
    {kBatteryNode},
    {kBatterySystem, kBatteryNode},
    {kBatterySystem},
    {},
};
// Identity strings and the alarm control are tried on the top level right after PowerSummary,
// before any battery collection.
const std::vector<Path> kIdentityPaths = {
    {kPowerSummary},
    {},
    {kBatteryNode},
    {kBatterySystem, kBatteryNode},
};
// No plain PowerSummary path here: the summary's own Voltage, usage 0x30 like the input's, is left
// to kBatteryPaths, and only an Input collection inside the summary counts.
const std::vector<Path> kInputPaths = {
    {kInput},
    {kPowerConverter, kInput},
    {kPowerSummary, kInput},
};
// Transfer voltages: on the input, else on the output, where some
// converters keep them.
const std::vector<Path> kTransferPaths = {
    {kInput},
    {kPowerConverter, kInput},
    {kPowerSummary, kInput},
    {kPowerConverter, kOutput},
    {kOutput},
};
// The output's voltage is never PowerSummary's: the class makes that one
// the battery's, and firmware that has no output voltage says so by
// leaving it out.
const std::vector<Path> kOutputVoltagePaths = {
    {kOutput},
    {kPowerConverter, kOutput},
    {kPowerConverter},
    {kOutletSystem, kOutlet},
};
// Unlike kOutputVoltagePaths this list includes PowerSummary, so load and power may be read there
// while the output voltage never is.
const std::vector<Path> kOutputPaths = {
    {kOutput},
    {kPowerConverter, kOutput},
    {kPowerConverter},
    {kPowerSummary},
    {kOutletSystem, kOutlet},
};
// The delays use this list; the empty path, tried last, lets them sit on the top level.
const std::vector<Path> kCommandPaths = {
    {kOutput},
    {kPowerSummary},
    {kOutletSystem, kOutlet},
    {kBatteryNode},
    {kPowerConverter, kOutput},
    {},
};
const std::vector<Path> kTestPaths = {
    {kOutput},
    {kPowerSummary},
    {kOutletSystem, kOutlet},
    {kBatteryNode},
    {kBatterySystem, kBatteryNode},
    {kBatterySystem},
    {},
};

// The first collection, in descriptor order, whose ancestry matches the
// path; -1 when none does. As the HID operator finds it.
int FindCollection(const hid::ReportDescriptor& d, const GenericUsageMapping::Path& path) {
  const auto& collections = d.collections();
  for (std::size_t i = 0; i < collections.size(); ++i) {
    const int depth = collections[i].depth;
    // A path of n nodes needs a collection at depth n-1 or deeper; a three-node path, for example,
    // skips collections at depth 0 and 1.
    if (depth + 1 < static_cast<int>(path.size())) continue;
    bool match = true;
    int at = static_cast<int>(i);
    // Walks up from the candidate through its parents, comparing only levels below path.size(), so
    // the path must equal the top of the ancestry and a collection nested deeper inside the named
    // one matches too; the first match in descriptor order wins, whatever its depth.
    for (int level = depth; level >= 0 && at >= 0; --level) {
      const hid::HidCollection& c = collections[static_cast<std::size_t>(at)];
      if (static_cast<std::size_t>(level) < path.size()) {
        const auto& want = path[static_cast<std::size_t>(level)];
        if (c.usage_page != want.first || c.usage != want.second) {
          match = false;
          break;
        }
      }
      // The walk also ends when the parent index goes below zero, keeping match as it stands.
      at = c.parent;
    }
    if (match) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

// static
const hid::HidField* GenericUsageMapping::FindField(const hid::ReportDescriptor& d, hid::ReportType type,
                                                    std::uint16_t page, std::uint16_t usage, const Path& path) {
  const int collection = FindCollection(d, path);
  if (collection < 0) return nullptr;
  for (const hid::HidField& f : d.fields()) {
    // Only fields in that exact collection count, not fields of collections nested in it.
    if (f.collection != collection || f.type != type || f.usage_page != page) continue;
    const bool listed = std::find(f.usages.begin(), f.usages.end(), usage) != f.usages.end();
    // A usage counts when listed explicitly, when inside the range of a ranged field, or when
    // equal to a plain field's usage; the first such field in descriptor order is returned.
    if (listed || (f.is_range ? usage >= f.usage_min && usage <= f.usage_max : f.usage == usage)) return &f;
  }
  return nullptr;
}

// static
GenericUsageMapping::Exists GenericUsageMapping::ExistsIn(const hid::ReportDescriptor& descriptor) {
  return [&descriptor](hid::ReportType type, std::uint16_t page, std::uint16_t usage, const Path& path) {
    return FindField(descriptor, type, page, usage, path) != nullptr;
  };
}

// static
const std::vector<GenericUsageMapping::Place>& GenericUsageMapping::Places() {
  // Each slot appears exactly once; Voltage (0x30) and ConfigVoltage (0x40) serve several slots
  // with the same page and usage, and only their path lists tell battery, input and output apart.
  static const std::vector<Place> places = {
      {S::kProduct, "iProduct", kPower, 0xFE, kIdentityPaths},
      {S::kSerialNumber, "iSerialNumber", kPower, 0xFF, kIdentityPaths},
      {S::kManufacturer, "iManufacturer", kPower, 0xFD, kIdentityPaths},
      {S::kDeviceChemistry, "iDeviceChemistry", kBattery, 0x89, kBatteryPaths},
      {S::kAcPresent, "ACPresent", kBattery, 0xD0, kStatusPaths},
      {S::kDischarging, "Discharging", kBattery, 0x45, kStatusPaths},
      {S::kCharging, "Charging", kBattery, 0x44, kStatusPaths},
      {S::kBelowRemainingCapacityLimit, "BelowRemainingCapacityLimit", kBattery, 0x42, kStatusPaths},
      {S::kRemainingTimeLimitExpired, "RemainingTimeLimitExpired", kBattery, 0x43, kStatusPaths},
      {S::kShutdownImminent, "ShutdownImminent", kPower, 0x69, kStatusPaths},
      {S::kOverload, "Overload", kPower, 0x65, kOutputStatusPaths},
      {S::kNeedReplacement, "NeedReplacement", kBattery, 0x4B, kStatusPaths},
      {S::kBatteryPresent, "BatteryPresent", kBattery, 0xD1, kStatusPaths},
      {S::kFullyCharged, "FullyCharged", kBattery, 0x46, kStatusPaths},
      {S::kBoost, "Boost", kPower, 0x6E, kOutputStatusPaths},
      {S::kBuck, "Buck", kPower, 0x6F, kOutputStatusPaths},
      {S::kRemainingCapacity, "RemainingCapacity", kBattery, 0x66, kBatteryPaths},
      {S::kRunTimeToEmpty, "RunTimeToEmpty", kBattery, 0x68, kBatteryPaths},
      {S::kRemainingCapacityLimit, "RemainingCapacityLimit", kBattery, 0x29, kBatteryPaths},
      {S::kRemainingTimeLimit, "RemainingTimeLimit", kBattery, 0x2A, kBatteryPaths},
      {S::kCapacityMode, "CapacityMode", kBattery, 0x2C, kBatteryPaths},
      {S::kFullChargeCapacity, "FullChargeCapacity", kBattery, 0x67, kBatteryPaths},
      {S::kBatteryVoltage, "Voltage (battery)", kPower, 0x30, kBatteryPaths},
      {S::kBatteryConfigVoltage, "ConfigVoltage (battery)", kPower, 0x40, kBatteryPaths},
      {S::kAudibleAlarmControl, "AudibleAlarmControl", kPower, 0x5A, kIdentityPaths},
      {S::kInputVoltage, "Voltage (input)", kPower, 0x30, kInputPaths},
      {S::kInputFrequency, "Frequency (input)", kPower, 0x32, kInputPaths},
      {S::kInputConfigVoltage, "ConfigVoltage (input)", kPower, 0x40, kInputPaths},
      {S::kInputConfigFrequency, "ConfigFrequency (input)", kPower, 0x42, kInputPaths},
      {S::kLowVoltageTransfer, "LowVoltageTransfer", kPower, 0x53, kTransferPaths},
      {S::kHighVoltageTransfer, "HighVoltageTransfer", kPower, 0x54, kTransferPaths},
      {S::kOutputVoltage, "Voltage (output)", kPower, 0x30, kOutputVoltagePaths},
      {S::kPercentLoad, "PercentLoad", kPower, 0x35, kOutputPaths},
      {S::kActivePower, "ActivePower", kPower, 0x34, kOutputPaths},
      {S::kConfigActivePower, "ConfigActivePower", kPower, 0x44, kOutputPaths},
      {S::kDelayBeforeShutdown, "DelayBeforeShutdown", kPower, 0x57, kCommandPaths},
      {S::kDelayBeforeStartup, "DelayBeforeStartup", kPower, 0x56, kCommandPaths},
      {S::kTest, "Test", kPower, 0x58, kTestPaths},
  };
  return places;
}

// static
const GenericUsageMapping::Place& GenericUsageMapping::PlaceOf(Slot slot) {
  const auto& places = Places();
  // Each slot below kSlotCount has one entry, so the search finds it for those slots.
  return *std::find_if(places.begin(), places.end(), [slot](const Place& p) { return p.slot == slot; });
}

// static
std::optional<GenericUsageMapping::Location> GenericUsageMapping::Locate(const Place& place, std::uint16_t top_usage,
                                                                         const Exists& exists) {
  for (const Path& below : place.paths) {
    Location at;
    at.path.reserve(below.size() + 1);
    // The full path begins with the top-level node, page 0x84 and top_usage.
    at.path.emplace_back(kPower, top_usage);
    at.path.insert(at.path.end(), below.begin(), below.end());
    at.input = exists(ReportType::kInput, place.page, place.usage, at.path);
    at.feature = exists(ReportType::kFeature, place.page, place.usage, at.path);
    at.output = exists(ReportType::kOutput, place.page, place.usage, at.path);
    // Any of the three report types settles the path; later paths are not tried even if one holds
    // a feature value where this one has only an output value.
    if (at.input || at.feature || at.output) return at;
  }
  return std::nullopt;
}

// static
std::unique_ptr<GenericUsageMapping> GenericUsageMapping::Build(std::uint16_t top_usage, hid::HidOperator& op) {
  // The constructor is private, so make_unique cannot reach it.
  std::unique_ptr<GenericUsageMapping> mapping(new GenericUsageMapping());
  const Exists exists = [&op](ReportType type, std::uint16_t page, std::uint16_t usage, const Path& path) {
    return op.FindUsageValue(type, page, usage, path) != nullptr;
  };
  for (const Place& place : Places()) {
    const auto at = Locate(place, top_usage, exists);
    // A slot found nowhere keeps null in all four arrays, so Has answers false and Writable gives
    // null.
    if (!at) continue;
    const std::size_t i = static_cast<std::size_t>(place.slot);
    if (at->feature) mapping->feature_[i] = op.FindUsageValue(ReportType::kFeature, place.page, place.usage, at->path);
    if (at->input) mapping->input_[i] = op.FindUsageValue(ReportType::kInput, place.page, place.usage, at->path);
    if (at->output) mapping->output_[i] = op.FindUsageValue(ReportType::kOutput, place.page, place.usage, at->path);
    // The feature value is preferred at build time and Replace may later switch to the input twin;
    // a slot found only as an output value gets a null current value, so Has is false while
    // Writable still answers.
    hid::UsageValue* readable = mapping->feature_[i] != nullptr ? mapping->feature_[i] : mapping->input_[i];
    mapping->current_[i].store(readable, std::memory_order_release);
  }
  return mapping;
}

}  // namespace veltrix::ups::base::hidups
