#pragma once

#include <cstdint>
#include <optional>

#include "upssim/UsageKey.h"

namespace veltrix::upssim {

// Where the values of a simulated device come from and where written values
// go. Values are in the units the HID access layer answers: millivolts,
// millihertz, watts, and everything else (percent, seconds, states) plain.
// Called on the simulator's one thread.
class UsageSource {
 public:
  virtual ~UsageSource() = default;
  // The current value, or none when this source has no such value.
  virtual std::optional<std::int64_t> Read(const UsageKey& key) const = 0;
  // Stores a value written by the host; false when the value is read-only,
  // unknown or not acceptable.
  virtual bool Write(const UsageKey& key, std::int64_t value) = 0;
};

}  // namespace veltrix::upssim
