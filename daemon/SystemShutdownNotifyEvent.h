#pragma once

#include "daemon/TrivialNumberedEvent.h"

namespace veltrix::kelvo::daemon {

// The machine is shutting down.
class SystemShutdownNotifyEvent : public TrivialNumberedEvent {
 public:
  static constexpr int kNumber = 10;
  SystemShutdownNotifyEvent() : TrivialNumberedEvent(kNumber) {}
};

}  // namespace veltrix::kelvo::daemon
