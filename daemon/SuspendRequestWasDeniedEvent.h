#pragma once

#include "daemon/TrivialNumberedEvent.h"

namespace veltrix::kelvo::daemon {

// A suspend that was announced did not happen.
class SuspendRequestWasDeniedEvent : public TrivialNumberedEvent {
 public:
  static constexpr int kNumber = 7;
  SuspendRequestWasDeniedEvent() : TrivialNumberedEvent(kNumber) {}
};

}  // namespace veltrix::kelvo::daemon
