#pragma once

#include "utility/EventQueue.h"
#include "utility/Timerable.h"

namespace veltrix::utility {

// A timer target that does its timer work on its owner's queue thread: each
// firing (timer thread) posts a TimerEvent, whose handler calls OnTimerEvent
// on the queue thread. The owner tells its timers apart by id. One per queue.
class TimerEventAdaptor : public Timerable {
 public:
  explicit TimerEventAdaptor(EventQueue& queue);
  ~TimerEventAdaptor() override = default;

  void OnTimer(int id) override;
  // Queue thread.
  virtual void OnTimerEvent(int /*id*/) {}

 private:
  void HandleTimerEvent(Event& event);
  EventQueue& queue_;
};

}  // namespace veltrix::utility
