#pragma once

#include "docguard/Clock.h"

namespace veltrix::docguard::posix {

// The monotonic clock; waiting runs the GLib main context so that the
// accessibility library keeps its view of the applications current. Main
// thread only.
class MainLoopClock : public Clock {
 public:
  std::uint64_t NowMs() override;
  void WaitUntil(std::uint64_t ms) override;
};

}  // namespace veltrix::docguard::posix
