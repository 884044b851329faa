#pragma once

#include "device/EnumerateCallback.h"
#include "device/posix/DeviceManagerImp.h"

namespace veltrix::device::posix {

// Adds every listed device to the manager (through its allowed-port filter)
// and goes on. Threads: the enumerating thread.
class AddAllDevices final : public EnumerateCallback {
 public:
  explicit AddAllDevices(DeviceManagerImp& manager) : manager_(manager) {}
  bool OnDevice(const EnumerationRecord& record) override {
    manager_.AddDevice(record);
    return true;
  }

 private:
  DeviceManagerImp& manager_;
};

}  // namespace veltrix::device::posix
