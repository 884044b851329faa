#pragma once

#include <string>

#include "device/DeviceKind.h"

namespace veltrix::device {

// A device through which a UPS may be reached: a HID interface or a serial
// port. Shared by reference count between the device manager, the
// examination and the UPS object built on it. Open/Close are used by one
// thread at a time (the examination thread, then the service's thread);
// IsPresent and MarkRemoved are thread-safe.
class Device {
 public:
  // Access bits of Open.
  static constexpr int kRead = 1;
  static constexpr int kWrite = 2;
  // Probe families of IsCompatible.
  static constexpr int kSerialProtocolProbes = 0;
  static constexpr int kHidPowerDeviceProbe = 1;
  // The generic HID Power Device probe: kind 5 only.
  static constexpr int kGenericHidProbe = 2;

  virtual ~Device() = default;
  // Raises the use count on success.
  virtual bool Open(int access, bool exclusive) = 0;
  // Lowers the use count; the handle closes when it was the last use.
  virtual void Close() = 0;
  virtual DeviceKind GetKind() const = 0;
  // Family 0 accepts kinds 1, 2 and 3; family 1 accepts kind 4 only.
  virtual bool IsCompatible(int probe_family) const = 0;
  virtual bool IsOpen() const = 0;
  // A HID interface's product string, or a serial port's name.
  virtual std::string GetName() const = 0;
  // The string that opens it (a /dev node, or a virtual device's socket).
  virtual std::string GetPath() const = 0;
  virtual bool IsPresent() const = 0;
  virtual void MarkRemoved() = 0;
};

}  // namespace veltrix::device
