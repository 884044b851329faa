#pragma once

#include "device/Device.h"
#include "hid/raw/RawHidDevice.h"

namespace veltrix::device {

// A device that is a HID interface (kinds 1, 2 and 4).
class HidDevice : public Device {
 public:
  // The opened interface; null while the device is not open. Owned by the
  // device and valid until its last Close.
  virtual hid::RawHidDevice* GetRawDevice() = 0;
};

}  // namespace veltrix::device
