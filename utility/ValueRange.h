#pragma once

#include <cstdint>

namespace veltrix::utility {

// A closed range of integers, both ends included. A value type.
struct ValueRange {
  std::int32_t minimum = 0;
  std::int32_t maximum = 0;

  friend bool operator==(const ValueRange&, const ValueRange&) = default;
};

}  // namespace veltrix::utility
