#pragma once

#include <cstdint>

namespace veltrix::hid {

// The numeric properties of a capability that the physical-value conversion
// uses. `unit_exponent` is already the signed nibble (-8..7). A value type.
struct Property {
  std::uint32_t units = 0;
  std::int32_t unit_exponent = 0;
  std::int32_t logical_min = 0;
  std::int32_t logical_max = 0;
  std::int32_t physical_min = 0;
  std::int32_t physical_max = 0;
};

}  // namespace veltrix::hid
