#pragma once

#include "daemon/TrivialNumberedEvent.h"

namespace veltrix::kelvo::daemon {

// The machine is about to suspend.
class BeforeEnterSuspendEvent : public TrivialNumberedEvent {
 public:
  static constexpr int kNumber = 8;
  BeforeEnterSuspendEvent() : TrivialNumberedEvent(kNumber) {}
};

}  // namespace veltrix::kelvo::daemon
