#pragma once

#include <cstddef>
#include <cstdint>

#include "hid/descriptor/HidField.h"

namespace veltrix::hid {

// Reads and writes slots of a field in a report buffer (byte 0 is the report
// ID; data follows). Bits are little-endian, as HID reports are. Accesses
// outside the buffer read 0 and write nothing. Pure functions.
class ReportCodec {
 public:
  // The raw logical value of slot `index` (0-based), sign-extended when the
  // field is signed.
  static std::int32_t Get(const HidField& field, std::size_t index, const std::uint8_t* report, std::size_t length);
  static void Set(const HidField& field, std::size_t index, std::int32_t value, std::uint8_t* report,
                  std::size_t length);
};

}  // namespace veltrix::hid
