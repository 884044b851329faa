#pragma once

#include <memory>
#include <string>

#include "device/DeviceBase.h"
#include "device/HidDevice.h"
#include "hid/raw/RawHidDevice.h"
#include "system/Mutex.h"

namespace veltrix::device::posix {

// A HID interface of kind 1, 2 or 4: a hidraw node or a virtual device's
// socket. The first Open opens it as a hid::RawHidDevice, later ones share
// it; the last Close lets it go. hidraw has no exclusive open, so the
// exclusive flag is not enforced.
//
// Threads: Open, Close and GetRawDevice from one thread at a time (the
// examination, then the UPS's thread); the rest thread-safe.
class HidDeviceImp final : public DeviceBase<HidDevice> {
 public:
  HidDeviceImp(DeviceKind kind, std::string path, std::string name);
  ~HidDeviceImp() override;

  bool Open(int access, bool exclusive) override;
  void Close() override;
  DeviceKind GetKind() const override { return kind_; }
  bool IsOpen() const override;
  std::string GetName() const override { return name_; }
  std::string GetPath() const override { return path_; }
  hid::RawHidDevice* GetRawDevice() override;

 private:
  const DeviceKind kind_;
  const std::string path_;
  const std::string name_;
  std::unique_ptr<system::Mutex> mutex_;
  std::unique_ptr<hid::RawHidDevice> raw_;  // under mutex_
  int opens_ = 0;                           // under mutex_
};

}  // namespace veltrix::device::posix
