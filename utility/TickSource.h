#pragma once

#include <cstdint>

namespace veltrix::utility {

// A 32-bit millisecond tick counter that wraps after 2^32 ms. Thread-safe.
class TickSource {
 public:
  virtual ~TickSource() = default;
  virtual std::uint32_t ReadTicks() = 0;
};

}  // namespace veltrix::utility
