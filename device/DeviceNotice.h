#pragma once

#include <memory>

#include "device/Device.h"

namespace veltrix::device {

// What a subscriber of the device manager is told. The manager keeps one
// clone per subscription and calls a fresh clone of it for every notice, on
// the thread that found the change (the caller of Start, the hotplug thread,
// or a Subscribe caller for the late enumeration-complete notice); Notify
// must therefore be quick and must not wait for other threads. Notify may
// call back into the manager.
class DeviceNotice {
 public:
  // Notice kinds.
  static constexpr int kEnumerationComplete = 0;
  static constexpr int kDeviceAdded = 1;
  static constexpr int kDeviceRemoved = 3;

  virtual ~DeviceNotice() = default;
  // `device` is null for kEnumerationComplete.
  virtual void Notify(int subscription_id, int notice_kind, const std::shared_ptr<Device>& device) = 0;
  virtual std::unique_ptr<DeviceNotice> Clone() const = 0;
};

}  // namespace veltrix::device
