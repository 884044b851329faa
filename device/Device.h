#pragma once

namespace veltrix::device {

// One device that the discovery layer found: a HID interface or a serial
// port. The discovery layer fills in what a device offers; a UPS object
// keeps a shared reference to the device it was made for and never opens it
// itself. Shared by reference count between the discovery layer and the UPS
// object, and immutable after construction, so any thread may read it.
class Device {
 public:
  virtual ~Device() = default;
};

}  // namespace veltrix::device
