#pragma once

#include <memory>

#include "device/ConnectionInfo.h"
#include "device/Device.h"

namespace veltrix::ups::base::serialups {

// Recognises a v2e UPS on an open device (a serial port or a HID bridge): on
// a channel of its own it raises DTR, sets 2400 baud, sends the sync line
// and asks for the identity (P4). On success it fills the model name, the
// packed firmware version, the serial number, the character gap and the
// port name, and drops DTR again.
//
// Stateless; several examiners may run it at once on different devices.
class V2eProbe {
 public:
  static bool Probe(const std::shared_ptr<device::Device>& device, device::ConnectionInfo& info);
};

}  // namespace veltrix::ups::base::serialups
