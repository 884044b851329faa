#pragma once

#include "utility/Event.h"

namespace veltrix::utility {

// Taking this event off a queue ends EventQueue::Run; it is never handed to a handler.
class StopQueueEvent : public Event {
 public:
  static constexpr const char* kName = "StopQueueEvent";
  StopQueueEvent() : Event(kName) {}
};

}  // namespace veltrix::utility
