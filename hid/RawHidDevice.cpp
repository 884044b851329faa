/*
 * Picks a backend by path: a path starting with "/dev/hidraw" opens a hidraw device, and any other
 * path opens a virtual device.
 */
#include "hid/RawHidDevice.h"

#include "hid/posix/HidrawDevice.h"
#include "hid/posix/VirtualHidDevice.h"

namespace veltrix::hid {

// static
std::unique_ptr<RawHidDevice> RawHidDevice::Open(const std::string& path) {
  static constexpr char kHidrawPrefix[] = "/dev/hidraw";
  if (path.rfind(kHidrawPrefix, 0) == 0) return posix::HidrawDevice::Open(path);
  return posix::VirtualHidDevice::Open(path);
}

}  // namespace veltrix::hid
