#pragma once

namespace veltrix::hid {

// Outcome of one operation on a raw HID device.
enum class HidStatus {
  kOk,
  kFailed,   // the device refused or the call failed; a retry may succeed
  kRemoved,  // the device is gone; every later call fails
};

}  // namespace veltrix::hid
