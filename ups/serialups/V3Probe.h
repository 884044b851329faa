#pragma once

#include <memory>

#include "device/ConnectionInfo.h"
#include "device/Device.h"

namespace veltrix::ups::base::serialups {

// Recognises a v3 UPS on an open device: on a channel of its own at 2400
// baud with DTR on, it asks for the protocol name (command 8) twice with the
// CRC-8 check and, when that fails, twice with the XOR check. On success it
// fills the check function, the channel's user value and the port name, and,
// from the support map (command 0), the model name (29), the firmware
// version (30) and the serial number (31) where the UPS supports them.
//
// Stateless; several examiners may run it at once on different devices.
class V3Probe {
 public:
  static bool Probe(const std::shared_ptr<device::Device>& device, device::ConnectionInfo& info);
};

}  // namespace veltrix::ups::base::serialups
