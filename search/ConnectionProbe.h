#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "device/ConnectionInfo.h"
#include "device/Device.h"
#include "ups/base/UpsBase.h"

namespace veltrix::search {

// One way of recognising a UPS on a device, and the UPS kind it leads to.
// Each DeviceExaminer owns its own copies; the probe and factory functions must not
// keep state between calls, since several DeviceExaminers run them at once.
struct ConnectionProbe {
  // Answers whether the open device is a UPS of this kind, filling what it
  // learned into the description. May throw; a throw counts as "no".
  using Probe = std::function<bool(const std::shared_ptr<device::Device>&, device::ConnectionInfo&)>;
  // Makes the UPS object for a device the probe recognised; null when this
  // kind cannot be made (yet).
  using Factory = std::function<std::unique_ptr<ups::base::UpsBase>(std::shared_ptr<device::Device>)>;

  // Bit of `result`: the probe recognised a UPS in the last pass.
  static constexpr std::uint32_t kRecognised = 0x10;

  int index = 0;
  Probe probe;
  Factory factory;
  // Device::kSerialProtocolProbes or Device::kHidPowerDeviceProbe.
  int family = device::Device::kSerialProtocolProbes;
  device::ConnectionInfo info;
  std::uint32_t result = 0;

  bool Recognised() const { return (result & kRecognised) != 0; }
};

}  // namespace veltrix::search
