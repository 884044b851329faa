#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "upssim/VirtualDevice.h"

namespace veltrix::upssim {

// Answers the requests of a virtual device's control connection (see
// hid/VirtualDeviceProtocol.h) from a VirtualDevice. Every request gets
// exactly one reply; a malformed or unknown request is refused, never
// trusted. Stateless; called on the simulator's one thread.
class DeviceProtocol {
 public:
  static std::vector<std::uint8_t> Answer(VirtualDevice& device, const std::uint8_t* request, std::size_t length);
  // The packet that carries one input report on an interrupt connection.
  static std::vector<std::uint8_t> InputReportPacket(const std::vector<std::uint8_t>& report);
};

}  // namespace veltrix::upssim
