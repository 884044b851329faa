#pragma once

#include "daemon/TrivialNumberedEvent.h"

namespace veltrix::kelvo::daemon {

// The machine has resumed.
class AfterResumeSuspendEvent : public TrivialNumberedEvent {
 public:
  static constexpr int kNumber = 9;
  AfterResumeSuspendEvent() : TrivialNumberedEvent(kNumber) {}
};

}  // namespace veltrix::kelvo::daemon
