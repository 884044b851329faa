/*
 * Checks ValueScaling against known readings. Each table case must convert raw to value and value
 * back to raw exactly. Writes past either end must clamp into the logical range. A 32-bit unsigned
 * field must keep values above 2^31 in both directions.
 */
#include "upssim/ValueScaling.h"

#include <gtest/gtest.h>

namespace veltrix::upssim {
namespace {

hid::HidField Field(std::int32_t lmin, std::int32_t lmax, std::int32_t pmin, std::int32_t pmax, std::uint32_t unit,
                    std::int32_t exponent) {
  hid::HidField f;
  f.logical_min = lmin;
  f.logical_max = lmax;
  f.physical_min = pmin;
  f.physical_max = pmax;
  f.unit = unit;
  f.unit_exponent = exponent;
  // Signedness follows the logical minimum, so Field(0, -1, ...) is unsigned and its maximum reads
  // as 0xFFFFFFFF.
  f.is_signed = lmin < 0;
  f.report_size = 16;
  f.report_count = 1;
  return f;
}

TEST(ValueScalingTest, ConvertsBothWaysLikeTheReadingSide) {
  struct Case {
    const char* what;
    hid::HidField field;
    std::int32_t raw;
    std::int64_t value;
  };
  // Each case is a round trip, so every raw value must be one that ToRaw reproduces exactly; with
  // unit 0x1001, which matches none of the scaled units, -1 passes through unchanged both ways.
  const Case cases[] = {
      {"volts, exponent 7", Field(0, 500, 0, 0, 0x00F0D121, 7), 230, 230000},
      {"volts, exponent 5", Field(0, 50000, 0, 0, 0x00F0D121, 5), 23000, 230000},
      {"tenths of hertz", Field(0, 1000, 0, 0, 0x0000F001, -1), 500, 50000},
      {"watts", Field(0, 10000, 0, 0, 0x0000D121, 7), 900, 900},
      {"milliamperes", Field(0, 1000, 0, 0, 0x00100001, -2), 120, 120000},
      {"seconds, signed", Field(-1, 604800, 0, 0, 0x1001, 0), -1, -1},
      {"logical 0..255 to physical 0..100", Field(0, 255, 0, 100, 0, 0), 255, 100},
      {"percent", Field(0, 100, 0, 0, 0, 0), 42, 42},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ValueScaling::ToValue(c.field, c.raw), c.value);
    EXPECT_EQ(ValueScaling::ToRaw(c.field, c.value), c.raw);
  }
}

TEST(ValueScalingTest, WritesAreClampedIntoTheLogicalRange) {
  const hid::HidField percent = Field(0, 100, 0, 0, 0, 0);
  EXPECT_EQ(ValueScaling::ToRaw(percent, 150), 100);
  EXPECT_EQ(ValueScaling::ToRaw(percent, -5), 0);
  const hid::HidField volts = Field(160, 180, 0, 0, 0x00F0D121, 7);
  // 10^12 divided by the volt factor of 1000 is 10^9, far above 180, so it clamps to the maximum.
  EXPECT_EQ(ValueScaling::ToRaw(volts, 1000000000000LL), 180);
  EXPECT_EQ(ValueScaling::ToRaw(volts, 170400), 170);  // rounded to the nearest volt
}

TEST(ValueScalingTest, UnsignedThirtyTwoBitFieldsKeepTheirHighValues) {
  hid::HidField big = Field(0, -1, 0, 0, 0, 0);  // logical maximum 0xFFFFFFFF, read unsigned
  big.report_size = 32;
  EXPECT_EQ(ValueScaling::ToValue(big, static_cast<std::int32_t>(0xFFFFFFF0u)), 0xFFFFFFF0LL);
  EXPECT_EQ(static_cast<std::uint32_t>(ValueScaling::ToRaw(big, 0xFFFFFFF0LL)), 0xFFFFFFF0u);
}

}  // namespace
}  // namespace veltrix::upssim
