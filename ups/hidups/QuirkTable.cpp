#include "ups/hidups/QuirkTable.h"

#include <mutex>
#include <utility>

#include "utility/NamedFlags.h"

namespace veltrix::ups::base::hidups {
namespace {

using Name = utility::NamedFlags::Name;

constexpr Name kNames[] = {
    {"runtime_minutes", QuirkTable::kRuntimeMinutes},
    {"decivolts", QuirkTable::kDecivolts},
    {"volts_ignore_exponent", QuirkTable::kVoltsIgnoreExponent},
    {"capacity_255", QuirkTable::kCapacity255},
    {"ignore_runtime", QuirkTable::kIgnoreRuntime},
    {"feature_only", QuirkTable::kFeatureOnly},
    {"delay_minutes", QuirkTable::kDelayMinutes},
};

// Built in: devices whose firmware users have reported publicly. Anything
// else belongs in device.xml until such a report exists.
const std::vector<QuirkTable::Entry>& BuiltIn() {
  static const std::vector<QuirkTable::Entry> entries = {
      // Tripp Lite SMART1500LCDT: its voltages declare a unit exponent of 1
      // but carry tenths of a volt (120.5 V arrives as 1205).
      {0x09AE, 0x3016, QuirkTable::kDecivolts},
  };
  return entries;
}

std::mutex& Lock() {
  static std::mutex lock;
  return lock;
}

std::vector<QuirkTable::Entry>& Extra() {
  static std::vector<QuirkTable::Entry> entries;
  return entries;
}

std::uint32_t Match(const std::vector<QuirkTable::Entry>& entries, std::uint16_t vendor, std::uint16_t product) {
  std::uint32_t flags = 0;
  for (const auto& e : entries) {
    if (e.vendor_id == vendor && (e.product_id < 0 || e.product_id == product)) flags |= e.flags;
  }
  return flags;
}

}  // namespace

// static
std::uint32_t QuirkTable::ParseFlags(const std::string& names, std::vector<std::string>* unknown) {
  return utility::NamedFlags::Parse(names, kNames, unknown);
}

// static
std::string QuirkTable::FlagNames(std::uint32_t flags) { return utility::NamedFlags::Format(flags, kNames); }

// static
void QuirkTable::Configure(std::vector<Entry> extra) {
  std::lock_guard<std::mutex> lock(Lock());
  Extra() = std::move(extra);
}

// static
std::uint32_t QuirkTable::Lookup(std::uint16_t vendor_id, std::uint16_t product_id) {
  std::lock_guard<std::mutex> lock(Lock());
  return Match(BuiltIn(), vendor_id, product_id) | Match(Extra(), vendor_id, product_id);
}

}  // namespace veltrix::ups::base::hidups
