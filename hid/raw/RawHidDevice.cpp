/*
 * Chooses the implementation by path prefix: "/dev/hidraw" paths open as hidraw nodes, any other
 * path as a virtual device's socket.
 */
#include "hid/raw/RawHidDevice.h"

#include "hid/raw/posix/HidrawDevice.h"
#include "hid/raw/posix/VirtualHidDevice.h"

namespace veltrix::hid {

// static
std::unique_ptr<RawHidDevice> RawHidDevice::Open(const std::string& path) {
  static constexpr char kHidrawPrefix[] = "/dev/hidraw";
  if (path.rfind(kHidrawPrefix, 0) == 0) return posix::HidrawDevice::Open(path);
  return posix::VirtualHidDevice::Open(path);
}

}  // namespace veltrix::hid
