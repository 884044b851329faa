/*
 * Converts between raw logical contents and physical values, and marks values dirty for the
 * worker. Raw contents are one atomic word. Setters convert, store the raw value and then mark it,
 * and SimpleDirty forwards the bits to the report and from there to the operator. Buttons skip the
 * conversion and use 0 or 1.
 */
#include "hid/operator/UsageValueImpBase.h"

#include <algorithm>
#include <cmath>

#include "hid/operator/Report.h"

namespace veltrix::hid {
namespace {

// The factor m and the power of ten (e - b) of a units code, folded into one
// power of ten so that the scaling is exact integer arithmetic.
int DecimalShift(const Property& property) {
  // Worked examples: volts at exponent 7 give 3 + 7 - 7 = 3, a factor of 1000. Amperes at -2 give
  // 3 - 2 + 2 = 3. Hertz at -1 give 3 - 1 = 2. Watts at 7 give 0. Any other units code gives just
  // the exponent.
  int base = 0;
  int milli = 0;
  switch (property.units) {
    case UsageValueImpBase::kUnitsVolt:
      base = 7;
      milli = 3;
      break;
    case UsageValueImpBase::kUnitsWatt:
      base = 7;
      break;
    case UsageValueImpBase::kUnitsAmpere:
      base = -2;
      milli = 3;
      break;
    case UsageValueImpBase::kUnitsHertz:
      milli = 3;
      break;
    default:
      break;
  }
  return milli + property.unit_exponent - base;
}

std::int64_t PowerOfTen(int exponent) {
  std::int64_t result = 1;
  // A negative exponent yields 1. The loop is capped at 18 factors so the result stays within
  // int64.
  for (int i = 0; i < exponent && i < 18; ++i) result *= 10;
  return result;
}

// trunc(value * 10^shift); division truncates toward zero as trunc does.
std::int64_t Shift(std::int64_t value, int shift) {
  // For example, 231999 with shift -3 gives 231.
  return shift >= 0 ? value * PowerOfTen(shift) : value / PowerOfTen(-shift);
}

bool HasSpans(const Property& p) { return p.physical_min != p.physical_max && p.logical_min != p.logical_max; }

double Gradient(const Property& p) {
  if (!HasSpans(p)) return 1.0;
  return (static_cast<double>(p.physical_max) - p.physical_min) /
         (static_cast<double>(p.logical_max) - p.logical_min);
}

// Logical to physical before scaling, in 64 bits.
std::int64_t Map(const Property& p, std::int64_t raw) {
  // Both spans must be non-empty for the gradient to be defined. For example, logical 0..100 and
  // physical 10..110 give g = 1, so raw 30 maps to 10 + 30 - 0 = 40.
  if (!HasSpans(p)) return raw;
  const double g = Gradient(p);
  return static_cast<std::int64_t>(p.physical_min) + static_cast<std::int64_t>(std::trunc(g * raw)) -
         static_cast<std::int64_t>(std::trunc(g * p.logical_min));
}

std::int32_t Saturate(std::int64_t value) {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

}  // namespace

UsageValueImpBase::UsageValueImpBase(const Capability& capability, std::uint16_t usage, CollectionNode& module,
                                     Report& report)
    : SimpleDirty(&report), capability_(capability), usage_(usage), node_(module), report_(report) {}

// static
std::int32_t UsageValueImpBase::ToPhysical(const Property& p, std::int32_t raw) {
  std::int64_t v = Map(p, raw);
  // Physical bounds of 0..0 mean there are none, so the value is left unclamped.
  if (p.physical_min != p.physical_max) v = std::clamp<std::int64_t>(v, p.physical_min, p.physical_max);
  return Saturate(Shift(v, DecimalShift(p)));
}

// static
std::uint32_t UsageValueImpBase::ToPhysicalUnsigned(const Property& p, std::uint32_t raw) {
  // Widening the unsigned raw value keeps its high bit as a large positive number, not a negative
  // one.
  std::int64_t v = Map(p, static_cast<std::int64_t>(raw));
  if (p.physical_min != p.physical_max) {
    // Unsigned comparison: a negative bound cannot limit an unsigned value.
    if (p.physical_min >= 0 && v < p.physical_min) v = p.physical_min;
    if (p.physical_max >= 0 && v > p.physical_max) v = p.physical_max;
  }
  const std::int64_t scaled = Shift(v, DecimalShift(p));
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(scaled, 0, UINT32_MAX));
}

// static
std::int32_t UsageValueImpBase::FromPhysical(const Property& p, std::int64_t value) {
  // First undoes the decimal shift, which truncates, then inverts the map with rounding. For
  // example, physical 0..200 over logical 0..100 gives g = 2, and 60 becomes 60 / 2 = 30.
  std::int64_t v = Shift(value, -DecimalShift(p));
  std::int64_t raw = v;
  if (HasSpans(p)) {
    const double g = Gradient(p);
    const double logical = (static_cast<double>(v) - p.physical_min + std::trunc(g * p.logical_min)) / g;
    raw = std::llround(logical);
  }
  // The logical maximum may sort below the minimum, as 0..-1 does for a full unsigned 32-bit
  // field, so the bounds are put in order first. Equal bounds skip the clamp.
  const std::int64_t low = std::min(p.logical_min, p.logical_max);
  const std::int64_t high = std::max(p.logical_min, p.logical_max);
  if (low != high) raw = std::clamp(raw, low, high);
  return Saturate(raw);
}

// static
utility::ValueRange UsageValueImpBase::PhysicalRange(const Property& p) {
  std::int64_t low = p.physical_min;
  std::int64_t high = p.physical_max;
  // Physical bounds of 0..0 fall back to the logical bounds.
  if (low == 0 && high == 0) {
    low = p.logical_min;
    high = p.logical_max;
  }
  // Scaled like the value itself, so that a value and its range always share
  // their unit.
  const int shift = DecimalShift(p);
  return {Saturate(Shift(low, shift)), Saturate(Shift(high, shift))};
}

std::int32_t UsageValueImpBase::GetPhysicalValue() const {
  // Any nonzero raw value reads as 1.
  if (capability_.GetKind() == Capability::kButton) return raw() != 0 ? 1 : 0;
  return ToPhysical(GetProperty(), raw());
}

std::uint32_t UsageValueImpBase::GetPhysicalValueUnsigned() const {
  if (capability_.GetKind() == Capability::kButton) return raw() != 0 ? 1 : 0;
  return ToPhysicalUnsigned(GetProperty(), static_cast<std::uint32_t>(raw()));
}

void UsageValueImpBase::SetPhysicalValue(std::int32_t value) {
  if (capability_.GetKind() == Capability::kButton) {
    SetButton(value != 0);
    return;
  }
  StoreForWriting(FromPhysical(GetProperty(), value));
}

void UsageValueImpBase::SetPhysicalValueUnsigned(std::uint32_t value) {
  if (capability_.GetKind() == Capability::kButton) {
    SetButton(value != 0);
    return;
  }
  StoreForWriting(FromPhysical(GetProperty(), static_cast<std::int64_t>(value)));
}

bool UsageValueImpBase::GetButton() const { return raw() != 0; }

void UsageValueImpBase::SetButton(bool on) { StoreForWriting(on ? 1 : 0); }

utility::ValueRange UsageValueImpBase::GetPhysicalRange() const { return PhysicalRange(GetProperty()); }

void UsageValueImpBase::MarkForReading() {
  // A feature value gets kFeatureRead; every other report type gets kInputRead.
  SetDirty(GetReportType() == ReportType::kFeature ? kFeatureRead : kInputRead);
}

void UsageValueImpBase::MarkForWriting() {
  switch (GetReportType()) {
    case ReportType::kFeature:
      SetDirty(kFeatureWrite);
      break;
    case ReportType::kOutput:
      SetDirty(kOutputWrite);
      break;
    case ReportType::kInput:
      // Input reports cannot be sent; the value changes locally only.
      break;
  }
}

void UsageValueImpBase::StoreForWriting(std::int32_t raw) {
  // Storing before marking means the write bit is never visible before the new contents.
  StoreRaw(raw);
  MarkForWriting();
}

}  // namespace veltrix::hid
