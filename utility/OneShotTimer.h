#pragma once

#include <cstdint>
#include <functional>

#include "utility/QueueTimer.h"

namespace veltrix::utility {

// A member timer that runs its callback once, on the owner's queue thread,
// `delay_ms` after Start. Starting it again while it runs replaces the
// arming. Threads and the dropping of stale firings as for QueueTimer.
//
//   OneShotTimer retry_{queue, QueueTimer::ProcessTimers(), [this] { Retry(); }};
//   retry_.Start(1000);
class OneShotTimer : public QueueTimer {
 public:
  OneShotTimer(EventQueue& queue, TimerService timers, std::function<void()> callback)
      : QueueTimer(queue, std::move(timers), std::move(callback)) {}

  void Start(std::uint64_t delay_ms) { Arm(delay_ms, 0); }
};

}  // namespace veltrix::utility
