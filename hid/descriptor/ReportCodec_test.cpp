#include "hid/descriptor/ReportCodec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "hid/descriptor/ReportDescriptor.h"
#include "hid/descriptor/testdata/UpsPowerDeviceDescriptor.h"

namespace veltrix::hid {
namespace {

using Bytes = std::vector<std::uint8_t>;

HidField Field(std::uint32_t bit_offset, std::uint32_t size, std::uint32_t count = 1, bool is_signed = false) {
  HidField f;
  f.bit_offset = bit_offset;
  f.report_size = size;
  f.report_count = count;
  f.is_signed = is_signed;
  return f;
}

// Bit `n` of the data part (after the ID byte), read one bit at a time: an
// independent reading to compare the codec against.
bool DataBit(const Bytes& report, std::uint32_t n) { return (report[1 + n / 8] >> (n % 8)) & 1; }

TEST(ReportCodecTest, KnownLittleEndianLayout) {
  // A 12-bit slot starting at bit 4: the low nibble of 0xABC shares the first
  // data byte with 4 untouched bits.
  Bytes report = {0x07, 0x05, 0x00, 0xF0};
  ReportCodec::Set(Field(4, 12), 0, 0xABC, report.data(), report.size());
  EXPECT_EQ(report, (Bytes{0x07, 0xC5, 0xAB, 0xF0}));
  EXPECT_EQ(ReportCodec::Get(Field(4, 12), 0, report.data(), report.size()), 0xABC);
  EXPECT_EQ(ReportCodec::Get(Field(0, 4), 0, report.data(), report.size()), 0x5);
}

// Every size at several odd offsets and slot indexes: a value survives the
// round trip and no bit outside its slot changes.
TEST(ReportCodecTest, RoundTripsEverySizeAtOddOffsetsWithoutTouchingNeighbours) {
  for (std::uint32_t size = 1; size <= 32; ++size) {
    for (std::uint32_t offset : {0u, 1u, 3u, 7u, 9u, 13u, 29u}) {
      for (std::uint8_t background : {std::uint8_t{0x00}, std::uint8_t{0xFF}, std::uint8_t{0xA5}}) {
        const HidField field = Field(offset, size, 3);
        Bytes report(1 + (offset + 3 * size + 7) / 8 + 1, background);
        const Bytes before = report;
        const std::uint32_t mask = size == 32 ? 0xFFFFFFFFu : (1u << size) - 1;
        const std::uint32_t value = 0x9E3779B9u & mask;  // a mix of ones and zeros
        ReportCodec::Set(field, 1, static_cast<std::int32_t>(value), report.data(), report.size());
        SCOPED_TRACE("size " + std::to_string(size) + " offset " + std::to_string(offset));
        EXPECT_EQ(static_cast<std::uint32_t>(ReportCodec::Get(field, 1, report.data(), report.size())), value);
        EXPECT_EQ(report[0], before[0]);
        const std::uint32_t first = offset + size;
        for (std::uint32_t n = 0; n < (report.size() - 1) * 8; ++n) {
          if (n >= first && n < first + size) {
            ASSERT_EQ(DataBit(report, n), ((value >> (n - first)) & 1) != 0) << "bit " << n;
          } else {
            ASSERT_EQ(DataBit(report, n), DataBit(before, n)) << "bit " << n;
          }
        }
      }
    }
  }
}

struct SignCase {
  std::uint32_t size;
  std::uint32_t raw;  // the slot's bits
  bool is_signed;
  std::int32_t value;
};

class SignExtension : public ::testing::TestWithParam<SignCase> {};

TEST_P(SignExtension, FollowsTheField) {
  const SignCase& c = GetParam();
  const HidField field = Field(3, c.size, 1, c.is_signed);
  Bytes report(7, 0);
  ReportCodec::Set(Field(3, c.size), 0, static_cast<std::int32_t>(c.raw), report.data(), report.size());
  EXPECT_EQ(ReportCodec::Get(field, 0, report.data(), report.size()), c.value);
  // Writing the value back gives the same bits.
  Bytes again(7, 0);
  ReportCodec::Set(field, 0, c.value, again.data(), again.size());
  EXPECT_EQ(again, report);
}

INSTANTIATE_TEST_SUITE_P(Table, SignExtension,
                         ::testing::Values(SignCase{4, 0xF, true, -1}, SignCase{4, 0xF, false, 15},
                                           SignCase{4, 0x7, true, 7}, SignCase{8, 0x80, true, -128},
                                           SignCase{8, 0x80, false, 128}, SignCase{1, 1, true, -1},
                                           SignCase{12, 0x801, true, -2047}, SignCase{16, 0xFFFE, true, -2},
                                           SignCase{31, 0x40000000, true, -0x40000000},
                                           SignCase{32, 0xFFFFFFFF, true, -1},
                                           SignCase{32, 0x80000000, false, INT32_MIN}));

TEST(ReportCodecTest, SetKeepsOnlyTheSlotBitsOfANegativeValue) {
  Bytes report(4, 0);
  ReportCodec::Set(Field(2, 12, 1, true), 0, -1, report.data(), report.size());
  EXPECT_EQ(report, (Bytes{0x00, 0xFC, 0x3F, 0x00}));
}

TEST(ReportCodecTest, AccessOutsideTheBufferReadsZeroAndWritesNothing) {
  Bytes report = {0x01, 0xFF, 0xFF, 0xFF};
  const Bytes before = report;
  struct Case {
    HidField field;
    std::size_t index;
  };
  const Case cases[] = {
      {Field(20, 8), 0},       // straddles the end
      {Field(24, 1), 0},       // just past the end
      {Field(0, 8, 3), 3},     // index beyond the count
      {Field(0, 8, 8), 3},     // a slot of the field past the end
      {Field(0xFFFFFFF0u, 32, 0xFFFFFFFFu), 0xFFFFFFF0u},  // offsets that overflow 32 bits
      {Field(0, 0), 0},        // no bits at all
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReportCodec::Get(c.field, c.index, report.data(), report.size()), 0);
    ReportCodec::Set(c.field, c.index, -1, report.data(), report.size());
    EXPECT_EQ(report, before);
  }
  // The last bit that fits still works.
  EXPECT_EQ(ReportCodec::Get(Field(23, 1), 0, report.data(), report.size()), 1);
  // No data bytes, or no buffer at all.
  EXPECT_EQ(ReportCodec::Get(Field(0, 1), 0, report.data(), 1), 0);
  EXPECT_EQ(ReportCodec::Get(Field(0, 1), 0, report.data(), 0), 0);
  EXPECT_EQ(ReportCodec::Get(Field(0, 1), 0, nullptr, 4), 0);
  ReportCodec::Set(Field(0, 1), 0, 0, nullptr, 4);
}

TEST(ReportCodecTest, SlotsWiderThan32BitsUseTheLow32AndExtendOnWrite) {
  Bytes report(7, 0xAA);
  ReportCodec::Set(Field(4, 40, 1, true), 0, -2, report.data(), report.size());
  EXPECT_EQ(report, (Bytes{0xAA, 0xEA, 0xFF, 0xFF, 0xFF, 0xFF, 0xAF}));
  EXPECT_EQ(ReportCodec::Get(Field(4, 40, 1, true), 0, report.data(), report.size()), -2);
  ReportCodec::Set(Field(4, 40), 0, 5, report.data(), report.size());
  EXPECT_EQ(report, (Bytes{0xAA, 0x5A, 0x00, 0x00, 0x00, 0x00, 0xA0}));
}

TEST(ReportCodecTest, UpsCountdownReport) {
  const Bytes bytes(std::begin(kUpsPowerDeviceDescriptor), std::end(kUpsPowerDeviceDescriptor));
  std::string error;
  auto ups = ReportDescriptor::Parse(bytes, &error);
  ASSERT_TRUE(ups) << error;
  const HidField* delay = nullptr;
  const HidField* status_ac = nullptr;
  for (const HidField& f : ups->fields()) {
    if (f.type == ReportType::kFeature && f.usage_page == 0x84 && f.usage == 0x57) delay = &f;
    if (f.type == ReportType::kInput && f.usage_page == 0x85 && f.usage == 0xD0) status_ac = &f;
  }
  ASSERT_TRUE(delay && status_ac);
  Bytes report(ups->ReportLength(ReportType::kFeature, delay->report_id), 0);
  report[0] = delay->report_id;
  ReportCodec::Set(*delay, 0, -1, report.data(), report.size());
  EXPECT_EQ(report, (Bytes{0x32, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(ReportCodec::Get(*delay, 0, report.data(), report.size()), -1);
  ReportCodec::Set(*delay, 0, 604800, report.data(), report.size());
  EXPECT_EQ(report, (Bytes{0x32, 0x80, 0x3A, 0x09, 0x00}));

  const Bytes status = {0x21, 0x4B};  // AC present, charging, battery present, fully charged
  EXPECT_EQ(ReportCodec::Get(*status_ac, 0, status.data(), status.size()), 1);
}

}  // namespace
}  // namespace veltrix::hid
