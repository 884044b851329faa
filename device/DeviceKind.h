#pragma once

namespace veltrix::device {

// What a device is, as far as the search for a UPS is concerned.
enum class DeviceKind : int {
  kNone = 0,
  kUsbSerialBridge = 1,     // maker's USB device carrying a serial UPS protocol in HID reports
  kUsbSerialBridgeOld = 2,  // the same, older product (product ID 0x0005)
  kSerialPort = 3,
  kHidPowerDevice = 4,      // USB HID Power Device UPS
  // A HID interface of any other maker whose report descriptor has a
  // top-level UPS or PowerSupply collection (the generic HID UPS).
  kGenericHidPowerDevice = 5,
};

}  // namespace veltrix::device
