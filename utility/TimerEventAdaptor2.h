#pragma once

#include <memory>

#include "utility/EventQueue.h"
#include "utility/TimerableHandlerBase.h"

namespace veltrix::utility {

// Base of an object whose timers each call their own member function on the
// object's queue thread (see TimerableHandler). One per queue.
class TimerEventAdaptor2 {
 public:
  explicit TimerEventAdaptor2(EventQueue& queue);
  virtual ~TimerEventAdaptor2() = default;

  // Any thread: posts a firing with the handler copy to invoke.
  void PostTimerEvent2(int id, std::unique_ptr<TimerableHandlerBase> handler);

 private:
  void HandleTimerEvent2(Event& event);
  EventQueue& queue_;
};

}  // namespace veltrix::utility
