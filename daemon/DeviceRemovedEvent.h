#pragma once

#include <memory>

#include "device/Device.h"
#include "utility/Event.h"

namespace veltrix::kelvo::daemon {

// The device manager saw a device go; the service checks whether it was the
// UPS's own.
class DeviceRemovedEvent : public utility::Event {
 public:
  static constexpr const char* kName = "DeviceRemovedEvent";
  explicit DeviceRemovedEvent(std::shared_ptr<device::Device> device = {})
      : Event(kName), device_(std::move(device)) {}
  const std::shared_ptr<device::Device>& GetDevice() const { return device_; }

 private:
  std::shared_ptr<device::Device> device_;
};

}  // namespace veltrix::kelvo::daemon
