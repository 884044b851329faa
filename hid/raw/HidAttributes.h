#pragma once

#include <cstdint>

namespace veltrix::hid {

// The identity of a HID interface.
struct HidAttributes {
  std::uint16_t vendor_id = 0;
  std::uint16_t product_id = 0;
  std::uint16_t version = 0;  // bcdDevice
};

}  // namespace veltrix::hid
