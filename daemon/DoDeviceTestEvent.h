#pragma once

#include "daemon/TrivialNumberedEvent.h"

namespace veltrix::kelvo::daemon {

// Start a self-test of the UPS.
class DoDeviceTestEvent : public TrivialNumberedEvent {
 public:
  static constexpr int kNumber = 3;
  DoDeviceTestEvent() : TrivialNumberedEvent(kNumber) {}
};

}  // namespace veltrix::kelvo::daemon
