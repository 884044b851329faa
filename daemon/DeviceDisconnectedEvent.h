#pragma once

#include "daemon/TrivialNumberedEvent.h"

namespace veltrix::kelvo::daemon {

// The UPS was lost: reported once per loss, or by the device-removal path.
class DeviceDisconnectedEvent : public TrivialNumberedEvent {
 public:
  static constexpr int kNumber = 0;
  DeviceDisconnectedEvent() : TrivialNumberedEvent(kNumber) {}
};

}  // namespace veltrix::kelvo::daemon
