#pragma once

#include "utility/EventHandler.h"

namespace veltrix::utility {

// Ignores the event.
class DefaultEventHandler : public EventHandler {
 public:
  void Handle(Event&) override {}
};

}  // namespace veltrix::utility
