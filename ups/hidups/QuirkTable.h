#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace veltrix::ups::base::hidups {

// Known lies of generic HID UPS firmware, keyed by USB vendor and product
// ID. The built-in table holds what users of the devices have reported
// publicly (each entry names the report it rests on); a field
// engineer adds entries in device.xml ("generic_quirk", read by the daemon
// at start-up and handed to Configure), without rebuilding.
//
// Threads: Configure once at start-up, before any examination; Lookup from
// any thread afterwards.
class QuirkTable {
 public:
  enum Flag : std::uint32_t {
    // RunTimeToEmpty and RemainingTimeLimit are in minutes, not seconds.
    kRuntimeMinutes = 1u << 0,
    // Voltages are tenths of a volt whatever their unit says.
    kDecivolts = 1u << 1,
    // The unit exponent of the voltage fields is wrong: their values are
    // whole volts.
    kVoltsIgnoreExponent = 1u << 2,
    // RemainingCapacity is on a 0..255 scale instead of percent (the
    // firmware answers values above 100).
    kCapacity255 = 1u << 3,
    // RunTimeToEmpty is unreliable: the UPS is judged by its capacity and
    // low-battery flags as if it had none.
    kIgnoreRuntime = 1u << 4,
    // Input reports carry stale values: read feature reports only.
    kFeatureOnly = 1u << 5,
    // DelayBeforeShutdown and DelayBeforeStartup are kept in whole minutes
    // (the seconds written are divided by 60, rounding down): delays are
    // written rounded up to whole minutes.
    kDelayMinutes = 1u << 6,
  };

  struct Entry {
    std::uint16_t vendor_id = 0;
    int product_id = -1;  // -1: every product of the vendor
    std::uint32_t flags = 0;
  };

  // The names used in device.xml, blank-separated, e.g.
  // "runtime_minutes decivolts". Unknown names are ignored; `unknown`
  // receives them.
  static std::uint32_t ParseFlags(const std::string& names, std::vector<std::string>* unknown = nullptr);
  static std::string FlagNames(std::uint32_t flags);

  // Replaces the entries added from the settings.
  static void Configure(std::vector<Entry> extra);
  // The flags for a device: the built-in entries and the configured ones
  // that match, combined.
  static std::uint32_t Lookup(std::uint16_t vendor_id, std::uint16_t product_id);
};

}  // namespace veltrix::ups::base::hidups
