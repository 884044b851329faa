#pragma once

#include <string>

namespace veltrix::device {

// One hotplug message, as the device manager's OnDeviceChange takes it.
struct DeviceChange {
  enum class Action { kArrival, kRemoval };
  enum class Source {
    kHid,     // a HID interface: a hidraw node or a virtual device's socket
    kSerial,  // a serial port
  };

  Action action = Action::kArrival;
  Source source = Source::kHid;
  // A HID interface's path ("/dev/hidraw0"), or a serial port's name ("ttyUSB0").
  std::string id;
};

}  // namespace veltrix::device
