#pragma once

#include "device/Device.h"
#include "device/DeviceUsage.h"

namespace veltrix::device {

// Base of the devices that the device manager makes: presence, use count and
// the probe families a kind accepts. `Interface` is Device or an interface
// derived from it (HidDevice), so that a HID device is both a HidDevice and a
// DeviceBase without a second Device inside it.
//
// Threads: IsPresent and MarkRemoved are thread-safe; the rest as Device.
template <typename Interface = Device>
class DeviceBase : public Interface, public DeviceUsage {
 public:
  // Family 0 (serial protocols) accepts kinds 1, 2 and 3; family 1 (HID
  // Power Device) accepts kind 4 only.
  bool IsCompatible(int probe_family) const override {
    switch (this->GetKind()) {
      case DeviceKind::kUsbSerialBridge:
      case DeviceKind::kUsbSerialBridgeOld:
      case DeviceKind::kSerialPort:
        return probe_family == Device::kSerialProtocolProbes;
      case DeviceKind::kHidPowerDevice:
        return probe_family == Device::kHidPowerDeviceProbe;
      case DeviceKind::kGenericHidPowerDevice:
        return probe_family == Device::kGenericHidProbe;
      case DeviceKind::kNone:
        break;
    }
    return false;
  }
  bool IsPresent() const override { return IsAttached(); }
  void MarkRemoved() override { MarkDetached(); }
};

}  // namespace veltrix::device
