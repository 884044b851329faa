#pragma once

#include <memory>

#include "device/ConnectionInfo.h"
#include "device/Device.h"

namespace veltrix::ups::base::serialups {

// Recognises a v1 UPS on an open device: with a character gap of 50 ms, RTS
// and TxD off and DTR on, the port must show DSR; at 1200 baud, up to three
// times a sync line and the identity command. On success it fills the
// character gap, the model name, the packed firmware and the port name.
// DTR is left off either way.
//
// Stateless; several examiners may run it at once on different devices.
class V1Probe {
 public:
  static bool Probe(const std::shared_ptr<device::Device>& device, device::ConnectionInfo& info);
};

}  // namespace veltrix::ups::base::serialups
