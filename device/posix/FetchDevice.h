#pragma once

#include <memory>
#include <vector>

#include "device/EnumerateCallback.h"
#include "device/posix/DeviceManagerImp.h"

namespace veltrix::device::posix {

// Makes a device object for every listed device into the caller's list,
// without adding it to the manager or filtering it. Threads: the
// enumerating thread.
class FetchDevice final : public EnumerateCallback {
 public:
  explicit FetchDevice(std::vector<std::shared_ptr<Device>>& devices) : devices_(devices) {}
  bool OnDevice(const EnumerationRecord& record) override {
    devices_.push_back(DeviceManagerImp::MakeDevice(record));
    return true;
  }

 private:
  std::vector<std::shared_ptr<Device>>& devices_;
};

}  // namespace veltrix::device::posix
