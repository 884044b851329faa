#pragma once

#include <string>

#include "device/DeviceKind.h"

namespace veltrix::device {

// One device as an enumeration finds it, before a device object exists.
struct EnumerationRecord {
  DeviceKind kind = DeviceKind::kNone;
  // A HID interface's product string, or a serial port's name ("ttyUSB0").
  std::string name;
  // What opens it: "/dev/hidraw0", "/dev/ttyUSB0", or a virtual device's socket.
  std::string path;
};

}  // namespace veltrix::device
