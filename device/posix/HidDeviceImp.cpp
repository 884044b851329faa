/*
 * Reference-counted access to one HID interface: the first successful Open creates the
 * hid::RawHidDevice from path_, later Opens only raise opens_, and the Close that brings opens_ to
 * zero takes raw_ away. mutex_ guards raw_ and opens_, and each successful Open and each counted
 * Close also raises or lowers the DeviceBase use count.
 */
#include "device/posix/HidDeviceImp.h"

#include <utility>

#include "system/ScopedLock.h"
#include "system/System.h"

namespace veltrix::device::posix {

HidDeviceImp::HidDeviceImp(DeviceKind kind, std::string path, std::string name)
    : kind_(kind), path_(std::move(path)), name_(std::move(name)), mutex_(system::System::Instance().CreateMutex()) {}

HidDeviceImp::~HidDeviceImp() = default;

// At least one of kRead or kWrite must be asked for; the exclusive flag is ignored. A failed first
// open returns before opens_ or the use count change.
bool HidDeviceImp::Open(int access, bool) {
  if ((access & (kRead | kWrite)) == 0) return false;
  system::ScopedLock lock(*mutex_);
  if (!raw_) {
    raw_ = hid::RawHidDevice::Open(path_);
    if (!raw_) return false;
  }
  ++opens_;
  RaiseUseCount();
  return true;
}

void HidDeviceImp::Close() {
  std::unique_ptr<hid::RawHidDevice> closing;
  {
    system::ScopedLock lock(*mutex_);
    // A Close with no open outstanding is ignored, so extra Close calls cannot push opens_ or the
    // use count below their base.
    if (opens_ == 0) return;
    if (--opens_ == 0) closing = std::move(raw_);
    LowerUseCount();
  }
  // Destroyed outside the lock: closing a virtual device may wait on its peer.
}

bool HidDeviceImp::IsOpen() const {
  system::ScopedLock lock(*mutex_);
  return raw_ != nullptr;
}

hid::RawHidDevice* HidDeviceImp::GetRawDevice() {
  system::ScopedLock lock(*mutex_);
  return raw_.get();
}

}  // namespace veltrix::device::posix
