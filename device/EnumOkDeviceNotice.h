#pragma once

#include <memory>

#include "device/DeviceNotice.h"
#include "system/Synchronize.h"

namespace veltrix::device {

// Signals an event once the device manager has listed the devices present at
// start; every other notice is ignored. The event must outlive every clone
// (unsubscribe before it goes). Thread-safe, as Synchronize::Set is.
class EnumOkDeviceNotice final : public DeviceNotice {
 public:
  explicit EnumOkDeviceNotice(system::Synchronize& enumerated) : enumerated_(enumerated) {}

  void Notify(int, int notice_kind, const std::shared_ptr<Device>&) override {
    if (notice_kind == kEnumerationComplete) enumerated_.Set();
  }
  std::unique_ptr<DeviceNotice> Clone() const override { return std::make_unique<EnumOkDeviceNotice>(enumerated_); }

 private:
  system::Synchronize& enumerated_;
};

}  // namespace veltrix::device
