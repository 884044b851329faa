#pragma once

#include <memory>

#include "device/ConnectionInfo.h"
#include "device/Device.h"

namespace veltrix::ups::base::serialups {

// Recognises a contact-closure UPS on an open serial port: DSR must stay off
// while DTR is raised (no modem, no data UPS), and the contacts must follow
// the host's supply (protocol::v0::LineRequest::ProbeConnection). No bytes
// are sent and the speed is left alone. Fills the port name.
//
// Stateless; several examiners may run it at once on different devices.
class V0Probe {
 public:
  static bool Probe(const std::shared_ptr<device::Device>& device, device::ConnectionInfo& info);
};

}  // namespace veltrix::ups::base::serialups
