/*
 * Checks the four static conversions with table-driven cases. Each case carries its own name,
 * which is streamed into the failure message so a failing row identifies itself.
 */
#include "hid/operator/UsageValueImpBase.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace veltrix::hid {
namespace {

constexpr std::uint32_t kVolt = UsageValueImpBase::kUnitsVolt;
constexpr std::uint32_t kWatt = UsageValueImpBase::kUnitsWatt;
constexpr std::uint32_t kAmpere = UsageValueImpBase::kUnitsAmpere;
constexpr std::uint32_t kHertz = UsageValueImpBase::kUnitsHertz;
// A units code outside DecimalShift's switch, so only its exponent applies.
constexpr std::uint32_t kSecond = 0x00001001;

Property Make(std::uint32_t units, int exponent, int lmin, int lmax, int pmin, int pmax) {
  Property p;
  p.units = units;
  p.unit_exponent = exponent;
  p.logical_min = lmin;
  p.logical_max = lmax;
  p.physical_min = pmin;
  p.physical_max = pmax;
  return p;
}

struct ReadCase {
  const char* name;
  Property property;
  std::int32_t raw;
  std::int32_t expected;
};

// Traces: volts at exponent 7 shift by 3, so 230 becomes 230000. Exponent 5 shifts by 1, giving
// 2300. Amperes at -2 turn 5 into 5000. Hertz at -1 shift by 2, turning 500 into 50000. Physical
// 0..200 over logical 0..100 doubles 30 to 60. In the last case the logical span 5..5 is empty, so
// 70 stays raw and is then clamped to 40.
TEST(UsageValueImpBaseTest, ToPhysicalFollowsUnitsExponentsAndBounds) {
  const ReadCase cases[] = {
      {"volts at exponent 7 are millivolts", Make(kVolt, 7, 0, 500, 0, 0), 230, 230000},
      {"volts at exponent 5 are scaled down", Make(kVolt, 5, 0, 500, 0, 0), 230, 2300},
      {"watts at exponent 7 stay watts", Make(kWatt, 7, 0, 10000, 0, 0), 1500, 1500},
      {"amperes at exponent -2 are milliamperes", Make(kAmpere, -2, 0, 100, 0, 0), 5, 5000},
      {"tenths of hertz become millihertz", Make(kHertz, -1, 0, 1000, 0, 0), 500, 50000},
      {"unit-less values are unchanged", Make(0, 0, 0, 100, 0, 0), 57, 57},
      {"seconds are unchanged", Make(kSecond, 0, -1, 604800, 0, 0), -1, -1},
      {"physical 0..0 reads the raw value unclamped", Make(0, 0, 0, 100, 0, 0), 250, 250},
      {"the gradient maps logical to physical", Make(0, 0, 0, 100, 0, 200), 30, 60},
      {"an offset physical range", Make(0, 0, 0, 100, 10, 110), 30, 40},
      {"a value beyond the range is clamped to Pmax", Make(0, 0, 0, 100, 10, 20), 200, 20},
      {"a value below the range is clamped to Pmin", Make(0, 0, 0, 100, 10, 20), -50, 10},
      {"an empty logical span reads raw and clamps", Make(0, 0, 5, 5, 0, 40), 70, 40},
  };
  for (const ReadCase& c : cases) {
    EXPECT_EQ(UsageValueImpBase::ToPhysical(c.property, c.raw), c.expected) << c.name;
  }
}

TEST(UsageValueImpBaseTest, UnsignedVariantReadsTheHighBitAndSkipsNegativeBounds) {
  // A 32-bit value whose logical maximum does not fit a signed integer.
  const Property wide = Make(0, 0, 0, -1, 0, 0);
  // With physical 0..0 and exponent 0 there is no mapping, clamping or scaling, so the value
  // returns unchanged.
  EXPECT_EQ(UsageValueImpBase::ToPhysicalUnsigned(wide, 0xFFFFFFF0u), 0xFFFFFFF0u);
  // A negative physical minimum cannot limit an unsigned value; the maximum
  // still does.
  const Property bounded = Make(0, 0, 0, 100, -5, 50);
  // Here g = 55 / 100, so 200 maps to -5 + 110 = 105. The negative minimum is skipped and the
  // maximum of 50 clamps it.
  EXPECT_EQ(UsageValueImpBase::ToPhysicalUnsigned(bounded, 200u), 50u);
}

struct WriteCase {
  const char* name;
  Property property;
  std::int64_t physical;
  std::int32_t raw;
};

// Traces: 231999 mV becomes 231 after truncating division. At exponent 5 the shift is 1, so 2300
// becomes 230. 300000 mV becomes 300, which clamps to 180. With offset 10 and g = 1, 40 becomes
// 30. For hertz at -1, 50000 is divided by 100, giving 500.
TEST(UsageValueImpBaseTest, FromPhysicalInvertsAndClampsIntoTheLogicalRange) {
  const WriteCase cases[] = {
      {"millivolts to volts", Make(kVolt, 7, 0, 500, 0, 0), 230000, 230},
      {"millivolts below a volt are truncated", Make(kVolt, 7, 0, 500, 0, 0), 231999, 231},
      {"exponent 5 scales up", Make(kVolt, 5, 0, 50000, 0, 0), 2300, 230},
      {"above the logical maximum", Make(kVolt, 7, 160, 180, 0, 0), 300000, 180},
      {"below the logical minimum", Make(kVolt, 7, 160, 180, 0, 0), 100000, 160},
      {"no countdown is -1", Make(kSecond, 0, -1, 604800, 0, 0), -1, -1},
      {"through the gradient", Make(0, 0, 0, 100, 0, 200), 60, 30},
      {"through an offset", Make(0, 0, 0, 100, 10, 110), 40, 30},
      {"millihertz to tenths", Make(kHertz, -1, 0, 1000, 0, 0), 50000, 500},
  };
  for (const WriteCase& c : cases) {
    EXPECT_EQ(UsageValueImpBase::FromPhysical(c.property, c.physical), c.raw) << c.name;
  }
}

TEST(UsageValueImpBaseTest, RangeUsesPhysicalBoundsOrLogicalWhenBothAreZero) {
  using utility::ValueRange;
  EXPECT_EQ(UsageValueImpBase::PhysicalRange(Make(0, 0, 1, 3, 0, 0)), (ValueRange{1, 3}));
  EXPECT_EQ(UsageValueImpBase::PhysicalRange(Make(0, 0, 0, 255, 10, 20)), (ValueRange{10, 20}));
  // Logical 160..180 are used because the physical bounds are 0..0, then each is multiplied by
  // 1000.
  EXPECT_EQ(UsageValueImpBase::PhysicalRange(Make(kVolt, 7, 160, 180, 0, 0)), (ValueRange{160000, 180000}));
  EXPECT_EQ(UsageValueImpBase::PhysicalRange(Make(kSecond, 0, -1, 604800, 0, 0)), (ValueRange{-1, 604800}));
  // A range is in the unit of its value, whatever the exponent.
  EXPECT_EQ(UsageValueImpBase::PhysicalRange(Make(kVolt, 5, 16000, 18000, 0, 0)), (ValueRange{160000, 180000}));
}

}  // namespace
}  // namespace veltrix::hid
