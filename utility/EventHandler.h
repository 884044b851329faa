#pragma once

#include "utility/Event.h"

namespace veltrix::utility {

// Called on the queue thread with each event bound to it. Owned by the queue.
class EventHandler {
 public:
  virtual ~EventHandler() = default;
  virtual void Handle(Event& event) = 0;
};

}  // namespace veltrix::utility
