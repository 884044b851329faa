/*
 * Turns a posted firing with its handler copy into a call of that handler on the queue thread,
 * with the timer id.
 */
#include "utility/TimerEventAdaptor2.h"

#include "utility/MethodEventHandler.h"
#include "utility/TimerEvent2.h"

namespace veltrix::utility {

TimerEventAdaptor2::TimerEventAdaptor2(EventQueue& queue) : queue_(queue) {
  queue_.Register(TimerEvent2(), std::make_unique<MethodEventHandler<TimerEventAdaptor2>>(
                                     this, &TimerEventAdaptor2::HandleTimerEvent2));
}

void TimerEventAdaptor2::PostTimerEvent2(int id, std::unique_ptr<TimerableHandlerBase> handler) {
  // The event holds its handler as a shared_ptr, so ownership passes from the caller's unique_ptr
  // into it.
  queue_.Post(std::make_unique<TimerEvent2>(id, std::shared_ptr<TimerableHandlerBase>(std::move(handler))));
}

void TimerEventAdaptor2::HandleTimerEvent2(Event& event) {
  auto& timer_event = static_cast<TimerEvent2&>(event);
  // A TimerEvent2 built without a handler, like the prototype given to Register, carries none and
  // is dispatched as nothing.
  if (timer_event.GetHandler() != nullptr) timer_event.GetHandler()->Invoke(timer_event.GetId());
}

}  // namespace veltrix::utility
