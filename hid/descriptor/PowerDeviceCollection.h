#pragma once

#include <cstdint>
#include <vector>

#include "hid/descriptor/ReportDescriptor.h"

namespace veltrix::hid {

// The top-level application collections that make a HID interface a UPS of
// the HID Power Device class (usage page 0x84): UPS (0x04) and PowerSupply
// (0x05). Header-only, stateless; any thread.
struct PowerDeviceCollection {
  static constexpr std::uint16_t kPowerPage = 0x84;
  static constexpr std::uint16_t kUps = 0x04;
  static constexpr std::uint16_t kPowerSupply = 0x05;
  static constexpr std::uint8_t kApplication = 1;

  // The usage of the first top-level UPS or PowerSupply application
  // collection (UPS preferred); 0 when there is none.
  static std::uint16_t TopLevelOf(const ReportDescriptor& descriptor) {
    std::uint16_t found = 0;
    for (const HidCollection& c : descriptor.collections()) {
      if (c.depth != 0 || c.type != kApplication || c.usage_page != kPowerPage) continue;
      if (c.usage == kUps) return kUps;
      if (c.usage == kPowerSupply && found == 0) found = kPowerSupply;
    }
    return found;
  }
  // Whether raw descriptor bytes parse and have such a collection.
  static bool IsPowerDevice(const std::vector<std::uint8_t>& bytes) {
    auto descriptor = ReportDescriptor::Parse(bytes, nullptr);
    return descriptor && TopLevelOf(*descriptor) != 0;
  }
};

}  // namespace veltrix::hid
