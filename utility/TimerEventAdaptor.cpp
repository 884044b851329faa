/*
 * Carries timer firings to the owner's queue thread as TimerEvents and hands their ids back to
 * OnTimerEvent.
 */
#include "utility/TimerEventAdaptor.h"

#include "utility/MethodEventHandler.h"
#include "utility/TimerEvent.h"

namespace veltrix::utility {

TimerEventAdaptor::TimerEventAdaptor(EventQueue& queue) : queue_(queue) {
  queue_.Register(TimerEvent(), std::make_unique<MethodEventHandler<TimerEventAdaptor>>(
                                    this, &TimerEventAdaptor::HandleTimerEvent));
}

// Runs on the timer thread; posting here is the only work done there.
void TimerEventAdaptor::OnTimer(int id) { queue_.Post(std::make_unique<TimerEvent>(id)); }

// The cast holds because the handler is registered only under TimerEvent's name.
void TimerEventAdaptor::HandleTimerEvent(Event& event) { OnTimerEvent(static_cast<TimerEvent&>(event).GetId()); }

}  // namespace veltrix::utility
