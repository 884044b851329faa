#pragma once

#include "daemon/TrivialNumberedEvent.h"

namespace veltrix::kelvo::daemon {

// Start (or restart) the search for a UPS.
class TryDeviceConnectEvent : public TrivialNumberedEvent {
 public:
  static constexpr int kNumber = 1;
  TryDeviceConnectEvent() : TrivialNumberedEvent(kNumber) {}
};

}  // namespace veltrix::kelvo::daemon
