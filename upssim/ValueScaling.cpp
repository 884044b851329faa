/*
 * Converts field values both ways between the raw logical number a report carries and the number
 * the access layer answers. Reading goes from raw to logical (signed, or as unsigned 32 bits),
 * then to physical by the field's gain when both ranges are non-degenerate, then to layer units by
 * UnitFactor. Writing runs the same steps backwards, rounding and clamping into the logical range.
 * Countdown usages add -1, carried as the logical maximum on fields without negative numbers.
 */
#include "upssim/ValueScaling.h"

#include <algorithm>
#include <cmath>

namespace veltrix::upssim {
namespace {

constexpr std::uint32_t kVolt = 0x00F0D121;
constexpr std::uint32_t kWatt = 0x0000D121;
constexpr std::uint32_t kAmpere = 0x00100001;
constexpr std::uint32_t kHertz = 0x0000F001;

// The factor from a physical value to the layer's units: m * 10^(e - b).
long double UnitFactor(const hid::HidField& field) {
  int base = 0;
  if (field.unit == kVolt || field.unit == kWatt) base = 7;
  if (field.unit == kAmpere) base = -2;
  long double multiplier = (field.unit == kVolt || field.unit == kAmpere || field.unit == kHertz) ? 1000.0L : 1.0L;
  return multiplier * std::pow(10.0L, field.unit_exponent - base);
}

// Logical bounds as numbers: an unsigned field's bounds are read unsigned.
std::int64_t LogicalMin(const hid::HidField& field) {
  // Reinterpreting through uint32 turns a stored -1 on an unsigned field into 4294967295, so an
  // unsigned 32-bit range 0..0xFFFFFFFF stays in order.
  return field.is_signed ? field.logical_min : static_cast<std::int64_t>(static_cast<std::uint32_t>(field.logical_min));
}
std::int64_t LogicalMax(const hid::HidField& field) {
  return field.is_signed ? field.logical_max : static_cast<std::int64_t>(static_cast<std::uint32_t>(field.logical_max));
}

bool Scaled(const hid::HidField& field) {
  // Equal physical or equal logical bounds give no usable ratio; the logical value is then taken
  // as physical unchanged.
  return field.physical_min != field.physical_max && field.logical_min != field.logical_max;
}

long double Gain(const hid::HidField& field) {
  if (!Scaled(field)) return 1.0L;
  // physical_max is widened before subtracting so a wide physical range cannot overflow 32 bits.
  return static_cast<long double>(static_cast<std::int64_t>(field.physical_max) - field.physical_min) /
         static_cast<long double>(LogicalMax(field) - LogicalMin(field));
}

}  // namespace

std::int64_t ValueScaling::ToValue(const hid::HidField& field, std::int32_t raw) {
  const std::int64_t logical = field.is_signed ? raw : static_cast<std::int64_t>(static_cast<std::uint32_t>(raw));
  std::int64_t physical = logical;
  if (Scaled(field)) {
    const long double g = Gain(field);
    // Both products are truncated separately. With logical 0..255 mapped to physical 0..100, raw
    // 128 gives 0 + trunc(50.19) - 0 = 50.
    physical = field.physical_min + static_cast<std::int64_t>(std::trunc(g * logical)) -
               static_cast<std::int64_t>(std::trunc(g * LogicalMin(field)));
    // min and max accept a range given high to low, where the gain is negative.
    const std::int64_t low = std::min(field.physical_min, field.physical_max);
    const std::int64_t high = std::max(field.physical_min, field.physical_max);
    physical = std::clamp(physical, low, high);
  }
  return static_cast<std::int64_t>(std::trunc(UnitFactor(field) * physical));
}

std::int32_t ValueScaling::ToRaw(const hid::HidField& field, std::int64_t value) {
  long double physical = static_cast<long double>(value) / UnitFactor(field);
  long double raw = physical;
  // Inverse of ToValue. 170400 on a 160..180 kVolt field with exponent 7 divides by 1000 to 170.4
  // and rounds to 170.
  if (Scaled(field)) raw = LogicalMin(field) + (physical - field.physical_min) / Gain(field);
  const long double rounded = std::round(raw);
  const std::int64_t low = std::min(LogicalMin(field), LogicalMax(field));
  const std::int64_t high = std::max(LogicalMin(field), LogicalMax(field));
  // Starting at low means any rounded value at or below low, such as -5 on 0..100, ends at low.
  std::int64_t result = low;
  if (rounded > static_cast<long double>(high)) {
    result = high;
  } else if (rounded > static_cast<long double>(low)) {
    result = static_cast<std::int64_t>(rounded);
  }
  // An unsigned value above 2^31 travels as the same 32 bits.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(result));
}

bool ValueScaling::IsCountdown(std::uint16_t page, std::uint16_t usage) {
  constexpr std::uint16_t kPowerPage = 0x84;
  constexpr std::uint16_t kDelayBeforeStartup = 0x56;
  constexpr std::uint16_t kDelayBeforeShutdown = 0x57;
  return page == kPowerPage && (usage == kDelayBeforeStartup || usage == kDelayBeforeShutdown);
}

std::int64_t ValueScaling::CountdownToValue(const hid::HidField& field, std::int32_t raw) {
  const bool holds_minus_one = LogicalMin(field) < 0;
  // Only a field whose logical range has no negative numbers uses its maximum as none; on a signed
  // field -1 goes through ToValue like any value.
  if (!holds_minus_one && static_cast<std::int64_t>(static_cast<std::uint32_t>(raw)) == LogicalMax(field)) return -1;
  return ToValue(field, raw);
}

std::int32_t ValueScaling::CountdownToRaw(const hid::HidField& field, std::int64_t value) {
  // Mirror of CountdownToValue: any negative value becomes the logical maximum's bits.
  if (value < 0 && LogicalMin(field) >= 0) return static_cast<std::int32_t>(static_cast<std::uint32_t>(LogicalMax(field)));
  return ToRaw(field, value);
}

}  // namespace veltrix::upssim
