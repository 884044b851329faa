#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "utility/EventQueue.h"
#include "utility/Timer.h"

namespace veltrix::utility {

// Base of OneShotTimer and RepeatingTimer: a timer that an object holds as a
// member and whose callback runs on the thread of the object's event queue.
// Each firing (on the timer service's thread, or on the queue thread when
// the queue drives the timer service, or on the test thread under virtual
// time) only posts to the queue; the callback then runs in its turn among
// the queue's events. A firing that was posted before a Stop or a new Start
// is dropped when its turn comes, so a callback never runs for an arming
// that no longer stands.
//
// Threads: Start, Stop, IsRunning and the destructor on the queue thread
// (or before it runs). The object must not outlive the queue; a firing
// posted before the object went is dropped.
class QueueTimer {
 public:
  // Which timer service the entries go to, asked at each Start (so that a
  // test's virtual time or a queue-driven timer service installed after
  // construction is used).
  using TimerService = std::function<Timer&()>;
  static TimerService ProcessTimers();

  QueueTimer(EventQueue& queue, TimerService timers, std::function<void()> callback);
  ~QueueTimer();
  QueueTimer(const QueueTimer&) = delete;
  QueueTimer& operator=(const QueueTimer&) = delete;

  // Ends the arming; the callback does not run for it any more.
  void Stop();
  // Armed and not ended: a one-shot timer until its callback begins, a
  // repeating one until Stop.
  bool IsRunning() const;

 protected:
  // Stops the arming in force and arms anew: first after `delay_ms`, then
  // every `period_ms` (0: once).
  void Arm(std::uint64_t delay_ms, unsigned period_ms);

 private:
  class Core;
  std::shared_ptr<Core> core_;
};

}  // namespace veltrix::utility
