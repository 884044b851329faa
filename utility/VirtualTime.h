#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "utility/ManualTickSource.h"
#include "utility/TimerImp.h"

namespace veltrix::utility {

// Runs the process's timers on a clock that moves only when a test says so,
// so that time-driven logic (a five-minute countdown) runs in milliseconds.
// While it lives it is Timer::Instance. One test thread drives it; targets
// fire on that thread.
//
//   VirtualTime time;
//   service.Start();                       // arms its timers
//   time.Advance(300000, [&] { service.GetEventQueue().DispatchPending(); });
class VirtualTime {
 public:
  explicit VirtualTime(std::uint32_t start_ticks = 1000);
  ~VirtualTime();
  VirtualTime(const VirtualTime&) = delete;
  VirtualTime& operator=(const VirtualTime&) = delete;

  // Moves the clock `milliseconds` forward, stopping at each due entry in
  // due order to fire it and then call `settle` (typically: dispatch the
  // owner's queue, so that timers armed in reply exist before time moves on).
  void Advance(std::uint64_t milliseconds, const std::function<void()>& settle = {});
  std::uint64_t Now() { return timer_->Now(); }
  TimerImp& GetTimer() { return *timer_; }

 private:
  // Moves the clock to exactly `target` on the 64-bit clock.
  void MoveTo(std::uint64_t target);

  ManualTickSource* source_;
  std::unique_ptr<TimerImp> timer_;
  Timer* previous_;
};

}  // namespace veltrix::utility
