#pragma once

#include <atomic>
#include <cstdint>

#include "utility/TickSource.h"

namespace veltrix::utility {

// A tick counter that moves only when told: the clock of virtual time.
// Thread-safe.
class ManualTickSource : public TickSource {
 public:
  explicit ManualTickSource(std::uint32_t start = 0) : ticks_(start) {}
  std::uint32_t ReadTicks() override { return ticks_.load(); }
  void Set(std::uint32_t ticks) { ticks_ = ticks; }
  // Wraps modulo 2^32 like the real counter.
  void Advance(std::uint32_t milliseconds) { ticks_ += milliseconds; }

 private:
  std::atomic<std::uint32_t> ticks_;
};

}  // namespace veltrix::utility
