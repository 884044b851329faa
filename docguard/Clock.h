#pragma once

#include <cstdint>

namespace veltrix::docguard {

// The procedure's time: a millisecond tick count, and a wait that lets the
// desktop's own events flow meanwhile. Main thread only.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::uint64_t NowMs() = 0;
  virtual void WaitUntil(std::uint64_t ms) = 0;
};

}  // namespace veltrix::docguard
