#pragma once

#include "daemon/DeviceRemovedEvent.h"
#include "device/DeviceNotice.h"
#include "utility/EventQueue.h"

namespace veltrix::kelvo::daemon {

// Hands every device removal to the service's queue. Runs on the device
// manager's thread and only posts.
class ServiceDeviceNotice : public device::DeviceNotice {
 public:
  explicit ServiceDeviceNotice(utility::EventQueue& queue) : queue_(queue) {}
  void Notify(int, int notice_kind, const std::shared_ptr<device::Device>& device) override {
    if (notice_kind == kDeviceRemoved && device) queue_.Post(std::make_unique<DeviceRemovedEvent>(device));
  }
  std::unique_ptr<device::DeviceNotice> Clone() const override {
    return std::make_unique<ServiceDeviceNotice>(queue_);
  }

 private:
  utility::EventQueue& queue_;
};

}  // namespace veltrix::kelvo::daemon
