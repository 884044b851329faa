#pragma once

#include <cstdint>

#include "hid/descriptor/HidField.h"

namespace veltrix::upssim {

// Converts between a field's raw logical value and the units the HID access
// layer answers (millivolts for volts, milliamperes, millihertz, watts, other
// units unchanged), using the field's logical and physical ranges, unit and
// unit exponent exactly as the reading side does, so that a value written
// here reads back as the same number. Pure functions; any thread.
class ValueScaling {
 public:
  // Raw logical value -> value in the layer's units.
  static std::int64_t ToValue(const hid::HidField& field, std::int32_t raw);
  // Value in the layer's units -> raw logical value, rounded to the nearest
  // step and clamped into the logical range.
  static std::int32_t ToRaw(const hid::HidField& field, std::int64_t value);

  // Output countdowns (DelayBeforeShutdown, DelayBeforeStartup): their
  // "none" (-1) travels as -1 where the field can hold it and as the
  // field's logical maximum (0xFFFF on an unsigned 16-bit field) where it
  // cannot, both ways; other values as ToValue and ToRaw.
  static bool IsCountdown(std::uint16_t page, std::uint16_t usage);
  static std::int64_t CountdownToValue(const hid::HidField& field, std::int32_t raw);
  static std::int32_t CountdownToRaw(const hid::HidField& field, std::int64_t value);
};

}  // namespace veltrix::upssim
