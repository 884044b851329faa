#pragma once

#include <cstdint>
#include <functional>

#include "utility/QueueTimer.h"

namespace veltrix::utility {

// A member timer that runs its callback on the owner's queue thread every
// period until stopped; the first run may come after a delay of its own.
// Starting it again while it runs replaces the arming. Threads and the
// dropping of stale firings as for QueueTimer.
class RepeatingTimer : public QueueTimer {
 public:
  RepeatingTimer(EventQueue& queue, TimerService timers, std::function<void()> callback)
      : QueueTimer(queue, std::move(timers), std::move(callback)) {}

  // First after one period.
  void Start(unsigned period_ms) { Arm(period_ms, period_ms); }
  // First after `first_delay_ms` (0: at once), then every `period_ms`.
  void Start(std::uint64_t first_delay_ms, unsigned period_ms) { Arm(first_delay_ms, period_ms); }
};

}  // namespace veltrix::utility
