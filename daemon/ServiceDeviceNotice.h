#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "device/DeviceNotice.h"
#include "utility/EventQueue.h"

namespace veltrix::kelvo::daemon {

// Hands every device removal to the service's queue: `removed` runs there
// with the device that went. Notify runs on the device manager's thread and
// only posts.
class ServiceDeviceNotice : public device::DeviceNotice {
 public:
  using Removed = std::function<void(const std::shared_ptr<device::Device>&)>;
  ServiceDeviceNotice(utility::EventQueue& queue, Removed removed) : queue_(queue), removed_(std::move(removed)) {}
  void Notify(int, int notice_kind, const std::shared_ptr<device::Device>& device) override {
    if (notice_kind == kDeviceRemoved && device) queue_.Post([removed = removed_, device] { removed(device); });
  }
  std::unique_ptr<device::DeviceNotice> Clone() const override {
    return std::make_unique<ServiceDeviceNotice>(queue_, removed_);
  }

 private:
  utility::EventQueue& queue_;
  Removed removed_;
};

}  // namespace veltrix::kelvo::daemon
