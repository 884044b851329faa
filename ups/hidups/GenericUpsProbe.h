#pragma once

#include <memory>

#include "device/ConnectionInfo.h"
#include "device/Device.h"
#include "ups/base/UpsBase.h"

namespace veltrix::ups::base::hidups {

// Recognises a UPS of any maker on a generic HID Power Device interface
// (device kind 5): its report descriptor has a top-level UPS or PowerSupply
// collection. Runs after the maker's probes, on devices the maker's table
// did not claim, so the maker's devices never take this path. Stores the
// USB identity in the description.
//
// Stateless; any thread, one device at a time.
class GenericUpsProbe {
 public:
  // `device` is an opened device::HidDevice; any other device answers false.
  static bool Probe(const std::shared_ptr<device::Device>& device, device::ConnectionInfo& info);
  static std::unique_ptr<UpsBase> Make(std::shared_ptr<device::Device> device);
};

}  // namespace veltrix::ups::base::hidups
