#pragma once

#include <string>
#include <utility>

#include "device/EnumerateCallback.h"
#include "device/posix/DeviceManagerImp.h"

namespace veltrix::device::posix {

// Adds the one listed device whose path is the wanted one and ends the
// enumeration; skips the others. Paths compare exactly (Linux paths are
// case-sensitive). Threads: the enumerating thread.
class MatchPath final : public EnumerateCallback {
 public:
  MatchPath(DeviceManagerImp& manager, std::string path) : manager_(manager), path_(std::move(path)) {}
  bool OnDevice(const EnumerationRecord& record) override {
    if (record.path != path_) return true;
    manager_.AddDevice(record);
    return false;
  }

 private:
  DeviceManagerImp& manager_;
  const std::string path_;
};

}  // namespace veltrix::device::posix
