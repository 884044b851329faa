#pragma once

#include <memory>

#include "device/ConnectionInfo.h"
#include "device/Device.h"
#include "hid/raw/HidAttributes.h"

namespace veltrix::search {

// Recognises a USB HID Power Device UPS of the maker by its identity: the
// maker's vendor ID with product 0x0501 (any version), or product 0x0601 at
// version 0x0200. The identity is read from the opened HID interface and
// stored in the description (vendor, product and version bits).
//
// Stateless; any thread, one device at a time.
class HidPowerDeviceProbe {
 public:
  // `device` is an opened device::HidDevice; any other device answers false.
  static bool Probe(const std::shared_ptr<device::Device>& device, device::ConnectionInfo& info);
  static bool IsHidPowerDeviceUps(const hid::HidAttributes& attributes);
};

}  // namespace veltrix::search
