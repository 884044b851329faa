#pragma once

#include <cstdint>
#include <mutex>

#include "utility/TickSource.h"

namespace veltrix::utility {

// A 64-bit millisecond clock made from a 32-bit tick counter: each reading
// lower than the previous one is taken as a wrap and adds 0xFFFFFFFF (one
// less than 2^32) to the offset. Thread-safe.
class TickClock {
 public:
  explicit TickClock(TickSource& source) : source_(source) {}

  std::uint64_t Now() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::uint32_t reading = source_.ReadTicks();
    if (reading < last_) offset_ += 0xFFFFFFFFull;
    last_ = reading;
    return reading + offset_;
  }

  std::uint32_t ReadTicks() { return source_.ReadTicks(); }

 private:
  TickSource& source_;
  std::mutex mutex_;
  std::uint32_t last_ = 0;
  std::uint64_t offset_ = 0;
};

}  // namespace veltrix::utility
