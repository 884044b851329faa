#pragma once

#include <stdexcept>

namespace veltrix::hid {

// Raised by the HID layer and the HID UPS when the device has been removed.
// The service catches it at each of its operations that talk to the UPS and
// reports the device lost. Any thread may throw or catch it.
class DeviceRemovedError : public std::runtime_error {
 public:
  DeviceRemovedError() : std::runtime_error("HID device removed") {}
};

}  // namespace veltrix::hid
