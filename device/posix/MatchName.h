#pragma once

#include <string>
#include <utility>

#include "device/EnumerateCallback.h"
#include "device/posix/DeviceManagerImp.h"

namespace veltrix::device::posix {

// Adds the one listed device whose name equals the wanted one, ignoring
// case, and ends the enumeration; skips the others. Threads: the
// enumerating thread.
class MatchName final : public EnumerateCallback {
 public:
  MatchName(DeviceManagerImp& manager, std::string name) : manager_(manager), name_(std::move(name)) {}
  bool OnDevice(const EnumerationRecord& record) override {
    if (!DeviceManagerImp::EqualsIgnoringCase(record.name, name_)) return true;
    manager_.AddDevice(record);
    return false;
  }

 private:
  DeviceManagerImp& manager_;
  const std::string name_;
};

}  // namespace veltrix::device::posix
