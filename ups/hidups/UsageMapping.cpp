/*
 * Builds a UsageMapping by walking one of two layout tables, each a list of groups that pair a
 * collection path and a report type with the slot, usage page and usage to look up. Build picks
 * the table by vendor id and asks the operator for each usage in table order. It stores each
 * answer either in the slot's atomic or, for groups marked twin, in the slot's twin. Slots a
 * layout never names keep their initial value. The tables are built once, on first use, and point
 * at the namespace-scope paths.
 */
#include "ups/hidups/UsageMapping.h"

#include <vector>

namespace veltrix::ups::base::hidups {
namespace {

using hid::ReportType;
using Path = hid::HidOperator::CollectionPath;

// Each binding carries its page because the same usage number binds different slots on different
// pages: for example, 0xD0 is kAcPresent on kBattery but kFirmwareIndex on kVendor.
constexpr std::uint16_t kPower = 0x84;
constexpr std::uint16_t kBattery = 0x85;
constexpr std::uint16_t kVendor = 0xFF01;

// Collection paths given as page/usage pairs; each group hands one to FindUsageValue along with
// its report type.
const Path kPowerSummary = {{0x84, 0x04}, {0x84, 0x24}};
// This path extends kPowerSummary by one more pair, so the status bits are sought one collection
// deeper than the PowerSummary values.
const Path kPresentStatus = {{0x84, 0x04}, {0x84, 0x24}, {0x84, 0x02}};
const Path kInput = {{0x84, 0x04}, {0x84, 0x1A}};
const Path kOutput = {{0x84, 0x04}, {0x84, 0x1C}};
const Path kPowerConverter = {{0x84, 0x04}, {0x84, 0x16}};

// One table row: the slot to fill, and the page and usage to look up for it.
struct Binding {
  UsageMapping::Slot slot;
  std::uint16_t page;
  std::uint16_t usage;
};

// Bindings that share one collection path and report type. The path points at one of the constants
// above and is not owned.
struct Group {
  const Path* path;
  ReportType type;
  bool twin;  // binds the input twins of the slots rather than the slots
  std::vector<Binding> bindings;
};

using S = UsageMapping;

// The first seventeen usages of the PowerSummary group, shared by both layouts.
const std::vector<Binding> kSummaryCommon = {
    {S::kProduct, kPower, 0xFE},
    {S::kSerialNumber, kPower, 0xFF},
    {S::kDeviceChemistry, kBattery, 0x89},
    {S::kOemInformation, kBattery, 0x8F},
    {S::kManufacturer, kPower, 0xFD},
    {S::kRechargeable, kBattery, 0x8B},
    {S::kCapacityMode, kBattery, 0x2C},
    {S::kDesignCapacity, kBattery, 0x83},
    {S::kCapacityGranularity1, kBattery, 0x8D},
    {S::kCapacityGranularity2, kBattery, 0x8E},
    {S::kWarningCapacityLimit, kBattery, 0x8C},
    {S::kRemainingCapacityLimit, kBattery, 0x29},
    {S::kFullChargeCapacity, kBattery, 0x67},
    {S::kRemainingTimeLimit, kBattery, 0x2A},
    {S::kBatteryConfigVoltage, kPower, 0x40},
    {S::kBatteryVoltage, kPower, 0x30},
    {S::kAudibleAlarmControl, kPower, 0x5A},
};

// Takes the first list by value, so the shared kSummaryCommon is copied and left untouched; the
// result holds a's entries, then b's, in order.
std::vector<Binding> Concat(std::vector<Binding> a, const std::vector<Binding>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The PresentStatus bits, used twice in the maker layout: once with feature reports to fill the
// slots, and once with input reports to fill the twins.
const std::vector<Binding> kStatusBits = {
    {S::kAcPresent, kBattery, 0xD0},
    {S::kCharging, kBattery, 0x44},
    {S::kDischarging, kBattery, 0x45},
    {S::kBatteryPresent, kBattery, 0xD1},
    {S::kBelowRemainingCapacityLimit, kBattery, 0x42},
    {S::kRemainingTimeLimitExpired, kBattery, 0x43},
    {S::kFullyCharged, kBattery, 0x46},
};

// Layout for every vendor except kOtherVendorId. Feature groups fill the slots, and the input
// groups marked twin fill the twins. For example, kRemainingCapacity reads the feature value until
// a notice swaps in its input twin. The static is initialised once, on the first call, and C++
// makes that initialisation thread-safe.
const std::vector<Group>& MakerLayout() {
  static const std::vector<Group> groups = {
      {&kPowerSummary, ReportType::kFeature, false,
       Concat(kSummaryCommon, {{S::kVendorFlag, kVendor, 0xAC},
                               {S::kFirmwareIndex, kVendor, 0xD0},
                               {S::kUsbFirmwareIndex, kVendor, 0xD1},
                               {S::kLcdFirmwareIndex, kVendor, 0xD2},
                               {S::kInputConditionCode, kVendor, 0x9E}})},
      {&kInput, ReportType::kFeature, false,
       {{S::kInputConfigVoltage, kPower, 0x40},
        {S::kInputVoltage, kPower, 0x30},
        {S::kConfigFrequency, kPower, 0x42},
        {S::kFrequency, kPower, 0x32},
        {S::kInputLowTransfer, kPower, 0x53},
        {S::kInputHighTransfer, kPower, 0x54}}},
      {&kOutput, ReportType::kFeature, false,
       {{S::kOutputVoltage, kPower, 0x30},
        {S::kPercentLoad, kPower, 0x35},
        {S::kTest, kPower, 0x58},
        {S::kDelayBeforeShutdown, kPower, 0x57},
        {S::kDelayBeforeStartup, kPower, 0x56},
        {S::kConfigActivePower, kPower, 0x44},
        {S::kOverload, kPower, 0x65},
        {S::kBoost, kPower, 0x6E},
        {S::kBuck, kPower, 0x6F},
        {S::kOutputLowTransfer, kPower, 0x53},
        {S::kOutputHighTransfer, kPower, 0x54},
        {S::kVoltageSensitivity, kVendor, 0x43}}},
      {&kPowerSummary, ReportType::kFeature, false,
       {{S::kRemainingCapacity, kBattery, 0x66}, {S::kRunTimeToEmpty, kBattery, 0x68}}},
      {&kPresentStatus, ReportType::kFeature, false, kStatusBits},
      {&kPowerSummary, ReportType::kInput, true,
       {{S::kRemainingCapacity, kBattery, 0x66},
        {S::kRunTimeToEmpty, kBattery, 0x68},
        {S::kAudibleAlarmControl, kPower, 0x5A},
        {S::kInputConditionCode, kVendor, 0x9E}}},
      {&kPresentStatus, ReportType::kInput, true, kStatusBits},
      {&kInput, ReportType::kInput, true,
       {{S::kInputVoltage, kPower, 0x30}, {S::kInputLowTransfer, kPower, 0x53}, {S::kInputHighTransfer, kPower, 0x54}}},
      {&kOutput, ReportType::kInput, true,
       {{S::kOutputVoltage, kPower, 0x30},
        {S::kPercentLoad, kPower, 0x35},
        {S::kTest, kPower, 0x58},
        {S::kOverload, kPower, 0x65},
        {S::kBoost, kPower, 0x6E},
        {S::kBuck, kPower, 0x6F},
        {S::kOutputLowTransfer, kPower, 0x53},
        {S::kOutputHighTransfer, kPower, 0x54},
        {S::kVoltageSensitivity, kVendor, 0x43}}},
  };
  return groups;
}

// Layout for kOtherVendorId, which has no twins, so GetTwin gives null for every slot. Here
// kRemainingCapacity and the status bits come straight from input reports, kAlarmInhibited is
// bound only in this layout, and kPercentLoad is sought under kPowerConverter rather than kOutput.
const std::vector<Group>& OtherLayout() {
  static const std::vector<Group> groups = {
      {&kPowerSummary, ReportType::kFeature, false,
       Concat(kSummaryCommon, {{S::kRunTimeToEmpty, kBattery, 0x68}})},
      {&kInput, ReportType::kFeature, false,
       {{S::kInputConfigVoltage, kPower, 0x40},
        {S::kInputVoltage, kPower, 0x30},
        {S::kInputLowTransfer, kPower, 0x53},
        {S::kInputHighTransfer, kPower, 0x54}}},
      {&kOutput, ReportType::kFeature, false,
       {{S::kOutputVoltage, kPower, 0x30},
        {S::kTest, kPower, 0x58},
        {S::kDelayBeforeShutdown, kPower, 0x57},
        {S::kDelayBeforeStartup, kPower, 0x56}}},
      {&kPowerSummary, ReportType::kInput, false, {{S::kRemainingCapacity, kBattery, 0x66}}},
      {&kPresentStatus, ReportType::kInput, false,
       {{S::kAcPresent, kBattery, 0xD0},
        {S::kCharging, kBattery, 0x44},
        {S::kDischarging, kBattery, 0x45},
        {S::kBelowRemainingCapacityLimit, kBattery, 0x42},
        {S::kRemainingTimeLimitExpired, kBattery, 0x43},
        {S::kAlarmInhibited, kBattery, 0xD3},
        {S::kFullyCharged, kBattery, 0x46},
        {S::kBatteryPresent, kBattery, 0xD1}}},
      {&kPowerConverter, ReportType::kFeature, false, {{S::kPercentLoad, kPower, 0x35}}},
  };
  return groups;
}

}  // namespace

// static
std::unique_ptr<UsageMapping> UsageMapping::Build(std::uint16_t vendor_id, hid::HidOperator& op) {
  // Any id other than kOtherVendorId, zero included, gets the maker layout.
  const bool maker = vendor_id != kOtherVendorId;
  // Uses plain new because the constructor is private, and std::make_unique cannot reach it.
  std::unique_ptr<UsageMapping> mapping(new UsageMapping(maker));
  // Groups and bindings are walked in table order, so if a slot were bound twice, the later
  // binding would win.
  for (const Group& group : maker ? MakerLayout() : OtherLayout()) {
    for (const Binding& b : group.bindings) {
      // The returned pointer is stored unchecked, so Get and GetTwin hand back exactly what the
      // operator returned for that usage.
      hid::UsageValue* value = op.FindUsageValue(group.type, b.page, b.usage, *group.path);
      // Twin groups touch only twins_, and the others touch only slots_, so a slot and its twin
      // never overwrite each other.
      if (group.twin) {
        mapping->twins_[b.slot] = value;
      } else {
        // This release store pairs with the acquire load in Get. The mapping is not shared yet at
        // this point, but Replace later uses the same ordering from the worker thread.
        mapping->slots_[b.slot].store(value, std::memory_order_release);
      }
    }
  }
  return mapping;
}

}  // namespace veltrix::ups::base::hidups
