/*
 * Checks ReportDescriptor::Parse and its queries with GoogleTest. A parameterized table feeds
 * damaged descriptors that must be rejected with a given fragment of the error text. The
 * boot-protocol mouse and keyboard check collections, report lengths and field offsets. Small
 * descriptors pin single item rules: Push and Pop, how Variable usages share slots, extended
 * usages, late Usage Pages, delimiters, bounds and units. A UPS fixture then checks a table of
 * expected fields one by one, with MustParse and FindField as the shared helpers, and each
 * parameterized suite names its cases after their name member.
 */
#include "hid/descriptor/ReportDescriptor.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "hid/descriptor/testdata/UpsPowerDeviceDescriptor.h"

namespace veltrix::hid {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Path = std::vector<std::pair<std::uint16_t, std::uint16_t>>;

// Records a test failure with the parser's message but still returns a default-constructed
// descriptor, so the calling test carries on and its own assertions show what is missing.
ReportDescriptor MustParse(const Bytes& bytes) {
  std::string error;
  auto parsed = ReportDescriptor::Parse(bytes, &error);
  EXPECT_TRUE(parsed.has_value()) << error;
  return parsed ? *parsed : ReportDescriptor{};
}

// The single field of a type with a given (non-range) usage; fails the test
// when there is not exactly one.
const HidField* FindField(const ReportDescriptor& d, ReportType type, std::uint16_t page, std::uint16_t usage,
                          const Path& path = {}) {
  // Range fields never match, since only non-range fields have a single usage to compare; an empty
  // path accepts any collection.
  const HidField* found = nullptr;
  int matches = 0;
  for (const HidField& f : d.fields()) {
    if (f.type != type || f.is_range || f.usage_page != page || f.usage != usage) continue;
    // CollectionPath lists pairs from the top-level collection down, so an expected path must use
    // the same order.
    if (!path.empty() && d.CollectionPath(f.collection) != path) continue;
    found = &f;
    ++matches;
  }
  // Null comes back for zero matches or for several, which is why callers ASSERT_TRUE the result
  // before dereferencing it.
  EXPECT_EQ(matches, 1) << "usage " << page << ":" << usage;
  return matches == 1 ? found : nullptr;
}

// ---------------------------------------------------------------------------
// Damaged descriptors.

struct Damaged {
  const char* name;
  Bytes bytes;
  const char* message;  // part of the error text
};

// Concatenates times copies of part and then tail: Repeat({0xA1, 0x00}, 33, Repeat({0xC0}, 33))
// opens 33 collections and closes 33.
Bytes Repeat(const Bytes& part, int times, const Bytes& tail = {}) {
  Bytes out;
  for (int i = 0; i < times; ++i) out.insert(out.end(), part.begin(), part.end());
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

class DamagedDescriptor : public ::testing::TestWithParam<Damaged> {};

// Both the rejection and its reason are checked; since Fail prefixes the item's offset, a fragment
// such as "offset 2" pins which item failed.
TEST_P(DamagedDescriptor, IsRejectedWithAReason) {
  std::string error;
  auto parsed = ReportDescriptor::Parse(GetParam().bytes, &error);
  EXPECT_FALSE(parsed.has_value());
  EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
}

// In TruncatedShortItem, the prefix 0x09 at offset 2 declares one data byte and none is left.
// PushTooDeep's 17th Push meets a full stack of 16, and NestingTooDeep's 33rd Collection finds 32
// open. AbsurdSizeTimesCount asks for 32 × 65535 bits, which is 262140 bytes. In
// ReportGrowsPastLimit, two 2048-byte Feature items give 2049 and then 4097 bytes.
// ReportSizeAbove256 sets size 0x0101 = 257, and TooManyArrayUsages lists one usage plus 65536
// from its range.
INSTANTIATE_TEST_SUITE_P(
    Table, DamagedDescriptor,
    ::testing::Values(
        Damaged{"TruncatedShortItem", {0x05, 0x01, 0x09}, "offset 2: truncated item"},
        Damaged{"TruncatedFourByteItem", {0x27, 0xFF, 0xFF, 0x00}, "truncated item"},
        Damaged{"TruncatedLongItemHeader", {0xFE, 0x04}, "truncated long item"},
        Damaged{"TruncatedLongItemData", {0xFE, 0x04, 0x10, 0x01, 0x02}, "truncated long item"},
        Damaged{"PopWithoutPush", {0xA4, 0xB4, 0xB4}, "offset 2: Pop without Push"},
        Damaged{"PushTooDeep", Repeat({0xA4}, 17), "Push nested too deep"},
        Damaged{"EndCollectionWithoutCollection", {0x09, 0x01, 0xA1, 0x01, 0xC0, 0xC0}, "End Collection without"},
        Damaged{"UnterminatedCollection", {0x09, 0x01, 0xA1, 0x01, 0xA1, 0x00, 0xC0}, "not closed at the end"},
        Damaged{"NestingTooDeep", Repeat({0xA1, 0x00}, 33, Repeat({0xC0}, 33)), "nested too deep"},
        Damaged{"ReportIdZero", {0x85, 0x00}, "Report ID 0"},
        Damaged{"ReportIdAbove255", {0x86, 0x00, 0x01}, "Report ID above 255"},
        // 32 bits x 65535 slots.
        Damaged{"AbsurdSizeTimesCount", {0x75, 0x20, 0x96, 0xFF, 0xFF, 0x09, 0x01, 0x81, 0x02}, "longer than 4096"},
        // Two items of 2048 bytes: each fits, together they do not.
        Damaged{"ReportGrowsPastLimit",
                {0x75, 0x08, 0x96, 0x00, 0x08, 0x09, 0x01, 0xB1, 0x02, 0x09, 0x02, 0xB1, 0x02},
                "feature report 0 longer than 4096"},
        // Padding counts as much as data does.
        Damaged{"PaddingPastLimit", {0x75, 0x08, 0x96, 0x00, 0x10, 0x81, 0x01}, "longer than 4096"},
        Damaged{"ReportSizeAbove256", {0x75, 0x00, 0x76, 0x01, 0x01, 0x95, 0x01, 0x81, 0x01}, "Report Size 257"},
        Damaged{"MainItemBeforeFirstReportId",
                {0x09, 0x01, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02, 0x85, 0x01, 0x81, 0x02},
                "before the first Report ID"},
        Damaged{"LogicalMaximumBelowMinimum",
                {0x15, 0x05, 0x25, 0x01, 0x09, 0x01, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02}, "Logical Maximum below"},
        Damaged{"SignedLogicalMaximumBelowMinimum",
                {0x15, 0xF0, 0x25, 0xE0, 0x09, 0x01, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02}, "Logical Maximum below"},
        Damaged{"UnknownGlobalTag", {0xC4}, "unknown global item tag 12"},
        Damaged{"UsagePageAbove16Bits", {0x07, 0x00, 0x00, 0x01, 0x00}, "Usage Page above"},
        Damaged{"NestedDelimiter", {0xA9, 0x01, 0xA9, 0x01}, "nested Delimiter"},
        Damaged{"DelimiterCloseWithoutOpen", {0xA9, 0x00}, "Delimiter close without open"},
        Damaged{"DelimiterOpenAtMainItem", {0xA9, 0x01, 0x09, 0x01, 0xA1, 0x01}, "Delimiter not closed"},
        Damaged{"UsageMaximumBelowMinimum", {0x19, 0x05, 0x29, 0x01}, "Usage Maximum below"},
        Damaged{"ExtendedRangeAcrossPages", {0x1B, 0x01, 0x00, 0x01, 0x00, 0x2B, 0x05, 0x00, 0x02, 0x00}, "two usage pages"},
        // An array listing a usage and the whole range 0..0xFFFF (65537 usages).
        Damaged{"TooManyArrayUsages",
                {0x09, 0x01, 0x19, 0x00, 0x2A, 0xFF, 0xFF, 0x75, 0x08, 0x95, 0x01, 0x81, 0x00}, "too many usages"}),
    [](const ::testing::TestParamInfo<Damaged>& info) { return std::string(info.param.name); });

// The limit rejects only lengths above kMaxReportLength, so count 0x0FFF of 8-bit slots, 4095
// bytes plus the ID byte, lands exactly on 4096 and is accepted.
TEST(ReportDescriptorTest, AcceptsAReportOfExactlyTheLargestLength) {
  // 4095 data bytes plus the ID byte.
  const ReportDescriptor d = MustParse({0x75, 0x08, 0x96, 0xFF, 0x0F, 0x09, 0x01, 0x81, 0x02});
  EXPECT_EQ(d.ReportLength(ReportType::kInput, 0), 4096u);
}

// A lone End Collection fails, and a null error pointer is simply not written; a null data pointer
// with size 0 is an empty descriptor, which parses.
TEST(ReportDescriptorTest, ParserErrorWithNullErrorPointerDoesNotCrash) {
  const Bytes bytes = {0xC0};
  EXPECT_FALSE(ReportDescriptor::Parse(bytes.data(), bytes.size(), nullptr).has_value());
  EXPECT_TRUE(ReportDescriptor::Parse(nullptr, 0, nullptr).has_value());
}

// ---------------------------------------------------------------------------
// Non-UPS descriptors.

// The boot-protocol mouse of HID 1.11, appendix E.10.
const Bytes kMouse = {
    0x05, 0x01, 0x09, 0x02, 0xA1, 0x01,              // Generic Desktop, Mouse, Application
    0x09, 0x01, 0xA1, 0x00,                          //   Pointer, Physical
    0x05, 0x09, 0x19, 0x01, 0x29, 0x03,              //     Buttons 1..3
    0x15, 0x00, 0x25, 0x01, 0x95, 0x03, 0x75, 0x01,  //     0..1, 3 x 1 bit
    0x81, 0x02,                                      //     Input (Data, Var, Abs)
    0x95, 0x01, 0x75, 0x05, 0x81, 0x01,              //     5 bits of padding
    0x05, 0x01, 0x09, 0x30, 0x09, 0x31,              //     X, Y
    0x15, 0x81, 0x25, 0x7F, 0x75, 0x08, 0x95, 0x02,  //     -127..127, 2 x 8 bits
    0x81, 0x06,                                      //     Input (Data, Var, Rel)
    0xC0, 0xC0};

// The boot-protocol keyboard of HID 1.11, appendix E.6.
const Bytes kKeyboard = {
    0x05, 0x01, 0x09, 0x06, 0xA1, 0x01,              // Generic Desktop, Keyboard, Application
    0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7,              //   Keyboard page, modifiers E0..E7
    0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x08,  //   8 x 1 bit
    0x81, 0x02,                                      //   Input (Data, Var, Abs)
    0x95, 0x01, 0x75, 0x08, 0x81, 0x01,              //   reserved byte (Constant)
    0x95, 0x05, 0x75, 0x01, 0x05, 0x08,              //   LED page, 5 x 1 bit
    0x19, 0x01, 0x29, 0x05, 0x91, 0x02,              //   LEDs 1..5, Output (Data, Var, Abs)
    0x95, 0x01, 0x75, 0x03, 0x91, 0x01,              //   3 bits of output padding
    0x95, 0x06, 0x75, 0x08, 0x15, 0x00, 0x25, 0x65,  //   6 x 8 bits, 0..101
    0x05, 0x07, 0x19, 0x00, 0x29, 0x65,              //   key codes 0..101
    0x81, 0x00,                                      //   Input (Data, Array)
    0xC0};

// The input bits are 3 buttons, 5 padding and two 8-bit axes, 24 in all, so ReportLength is 1 + 3
// = 4. Collection 0 is the Application (type 1), and collection 1 is the Physical (type 0) nested
// in it.
TEST(ReportDescriptorTest, Mouse) {
  const ReportDescriptor d = MustParse(kMouse);
  ASSERT_EQ(d.collections().size(), 2u);
  EXPECT_EQ(d.collections()[1].parent, 0);
  EXPECT_EQ(d.collections()[1].depth, 1);
  EXPECT_EQ(d.collections()[0].type, 1);
  EXPECT_EQ(d.collections()[1].type, 0);
  EXPECT_FALSE(d.uses_report_ids());
  // Without any Report ID item, the single input report is listed under ID 0.
  EXPECT_EQ(d.ReportIds(ReportType::kInput), std::vector<std::uint8_t>{0});
  // No Output main item occurs, so there is no output layout and no output ID.
  EXPECT_TRUE(d.ReportIds(ReportType::kOutput).empty());
  EXPECT_EQ(d.ReportLength(ReportType::kInput, 0), 4u);
  EXPECT_EQ(d.ReportLength(ReportType::kFeature, 0), 0u);
  ASSERT_EQ(d.fields().size(), 3u);  // the padding gives no field

  // The buttons come from one Usage Minimum/Maximum pair, kept as a range of 3 slots starting at
  // bit 0.
  const HidField& buttons = d.fields()[0];
  EXPECT_TRUE(buttons.is_range);
  EXPECT_EQ(buttons.usage_page, 0x09);
  EXPECT_EQ(buttons.usage_min, 1);
  EXPECT_EQ(buttons.usage_max, 3);
  EXPECT_EQ(buttons.report_count, 3u);
  EXPECT_EQ(buttons.bit_offset, 0u);

  // X lies in the Pointer collection inside the Mouse application, outermost first.
  const HidField* x = FindField(d, ReportType::kInput, 0x01, 0x30, Path{{0x01, 0x02}, {0x01, 0x01}});
  const HidField* y = FindField(d, ReportType::kInput, 0x01, 0x31);
  ASSERT_TRUE(x && y);
  // X follows 3 button bits and 5 padding bits, so it starts at 8; Y comes 8 bits later.
  EXPECT_EQ(x->bit_offset, 8u);
  EXPECT_EQ(y->bit_offset, 16u);
  // Logical Minimum 0x81 sign-extends to -127, so the maximum 0x7F is read signed as 127 and the
  // field is signed.
  EXPECT_EQ(x->logical_min, -127);
  EXPECT_EQ(x->logical_max, 127);
  EXPECT_TRUE(x->is_signed);
  // With two usages and count 2, X gets one slot, and Y, as the last usage, takes the one
  // remaining.
  EXPECT_EQ(x->report_count, 1u);
}

// The input holds 8 modifier bits, a reserved byte and six 8-bit key slots, 64 bits for 9 bytes;
// the output holds 5 LED bits and 3 padding bits, which make 2 bytes.
TEST(ReportDescriptorTest, Keyboard) {
  const ReportDescriptor d = MustParse(kKeyboard);
  EXPECT_EQ(d.ReportLength(ReportType::kInput, 0), 9u);
  EXPECT_EQ(d.ReportLength(ReportType::kOutput, 0), 2u);
  ASSERT_EQ(d.fields().size(), 3u);

  // Field 1 is the LED output item; its offset is 0 because output bits are counted apart from the
  // input bits before it.
  const HidField& leds = d.fields()[1];
  EXPECT_EQ(leds.type, ReportType::kOutput);
  EXPECT_EQ(leds.usage_page, 0x08);
  EXPECT_EQ(leds.bit_offset, 0u);
  EXPECT_EQ(leds.report_count, 5u);

  // The key array names one range, 0..0x65, so it stays a range instead of a usage list.
  const HidField& keys = d.fields()[2];
  EXPECT_FALSE(keys.variable);
  EXPECT_TRUE(keys.is_range);
  EXPECT_EQ(keys.usage_min, 0);
  EXPECT_EQ(keys.usage_max, 0x65);
  EXPECT_EQ(keys.report_count, 6u);
  EXPECT_EQ(keys.report_size, 8u);
  EXPECT_EQ(keys.bit_offset, 16u);  // after the modifiers and the reserved byte
}

TEST(ReportDescriptorTest, SeveralTopLevelCollectionsWithReportIds) {
  // The mouse and the keyboard as two top-level collections of one device,
  // numbered 1 and 2 (a Report ID item right after each Collection).
  Bytes bytes(kMouse.begin(), kMouse.begin() + 6);
  // Splicing after the first 6 bytes puts each Report ID right after its Collection item and
  // before any data, so no bits fall under ID 0 and Finish accepts the IDs.
  bytes.insert(bytes.end(), {0x85, 0x01});
  bytes.insert(bytes.end(), kMouse.begin() + 6, kMouse.end());
  bytes.insert(bytes.end(), kKeyboard.begin(), kKeyboard.begin() + 6);
  bytes.insert(bytes.end(), {0x85, 0x02});
  bytes.insert(bytes.end(), kKeyboard.begin() + 6, kKeyboard.end());
  const ReportDescriptor d = MustParse(bytes);

  EXPECT_TRUE(d.uses_report_ids());
  // The mouse contributes collections 0 and 1, so the keyboard's application is collection 2,
  // again at top level.
  ASSERT_EQ(d.collections().size(), 3u);
  EXPECT_EQ(d.collections()[2].parent, -1);
  EXPECT_EQ(d.collections()[2].depth, 0);
  EXPECT_EQ(d.CollectionPath(2), (Path{{0x01, 0x06}}));
  EXPECT_EQ(d.ReportIds(ReportType::kInput), (std::vector<std::uint8_t>{1, 2}));
  // Only the keyboard declares output data, so ID 2 is the only output report.
  EXPECT_EQ(d.ReportIds(ReportType::kOutput), (std::vector<std::uint8_t>{2}));
  EXPECT_EQ(d.ReportLength(ReportType::kInput, 1), 4u);
  // Each numbered report keeps its unnumbered length, 4 for the mouse and 9 for the keyboard;
  // MaxReportLength takes the larger.
  EXPECT_EQ(d.ReportLength(ReportType::kInput, 2), 9u);
  EXPECT_EQ(d.MaxReportLength(ReportType::kInput), 9u);
  // An ID that never appears gives 0 rather than a length.
  EXPECT_EQ(d.ReportLength(ReportType::kInput, 3), 0u);
  // Offsets start again in each report.
  EXPECT_EQ(d.fields()[3].report_id, 2);
  EXPECT_EQ(d.fields()[3].bit_offset, 0u);
}

// ---------------------------------------------------------------------------
// Item semantics.

TEST(ReportDescriptorTest, PushAndPopRestoreTheGlobalState) {
  // Push saves page 1, size 8 and bounds 0..127. The pushed item uses page 2, 16 bits and Logical
  // Maximum 0x03FF = 1023, and Pop brings the first set back. Bit totals are not global state, so
  // the second field still starts at 16, after the 16-bit first field.
  const ReportDescriptor d = MustParse({
      0x05, 0x01, 0x09, 0x00, 0xA1, 0x01,  //
      0x75, 0x08, 0x95, 0x01, 0x15, 0x00, 0x25, 0x7F,
      0xA4,                                            // Push
      0x05, 0x02, 0x75, 0x10, 0x26, 0xFF, 0x03,        // page 2, 16 bits, 0..1023
      0x09, 0x30, 0x81, 0x02,                          //
      0xB4,                                            // Pop
      0x09, 0x31, 0x81, 0x02,                          // page 1, 8 bits, 0..127 again
      0xC0});
  ASSERT_EQ(d.fields().size(), 2u);
  EXPECT_EQ(d.fields()[0].usage_page, 2);
  EXPECT_EQ(d.fields()[0].report_size, 16u);
  EXPECT_EQ(d.fields()[0].logical_max, 1023);
  EXPECT_EQ(d.fields()[1].usage_page, 1);
  EXPECT_EQ(d.fields()[1].report_size, 8u);
  EXPECT_EQ(d.fields()[1].logical_max, 127);
  EXPECT_EQ(d.fields()[1].bit_offset, 16u);
}

// How the usages of one Variable item share its slots.
struct SlotCase {
  const char* name;
  Bytes usages;  // local items
  std::uint8_t count;
  // Per expected field: first usage (or range minimum), range maximum (0 for
  // a single usage), slots.
  std::vector<std::array<std::uint32_t, 3>> fields;
};

class VariableSlots : public ::testing::TestWithParam<SlotCase> {};

TEST_P(VariableSlots, FollowTheUsages) {
  // Page 1 with 4-bit slots bounded 0..15 and the case's count; the case's usages follow, and a
  // Feature (Data, Var) item closes them.
  Bytes bytes = {0x05, 0x01, 0x75, 0x04, 0x15, 0x00, 0x25, 0x0F, 0x95, GetParam().count};
  bytes.insert(bytes.end(), GetParam().usages.begin(), GetParam().usages.end());
  bytes.insert(bytes.end(), {0xB1, 0x02});
  const ReportDescriptor d = MustParse(bytes);
  ASSERT_EQ(d.fields().size(), GetParam().fields.size());
  std::uint32_t slot = 0;
  for (std::size_t i = 0; i < d.fields().size(); ++i) {
    const HidField& f = d.fields()[i];
    const auto& want = GetParam().fields[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(f.is_range, want[1] != 0);
    EXPECT_EQ(f.is_range ? f.usage_min : f.usage, want[0]);
    if (f.is_range) {
      EXPECT_EQ(f.usage_max, want[1]);
    }
    EXPECT_EQ(f.report_count, want[2]);
    // Fields are expected back to back, so each offset is the running slot total times 4 bits.
    EXPECT_EQ(f.bit_offset, slot * 4);
    slot += want[2];
  }
  // Count 5, for example, gives 20 bits, so 1 + (20 + 7) / 8 = 4 bytes.
  EXPECT_EQ(d.ReportLength(ReportType::kFeature, 0), 1u + (GetParam().count * 4u + 7) / 8);
}

// In RangeCutBeforeLastUsage, count 3 gives the range 0x10..0x1F only 3 of its 16 usages, ending
// at 0x12, and the slots are gone before Usage 0x30. MaximumBeforeMinimum shows that a pair forms
// once both halves arrive, in either order.
INSTANTIATE_TEST_SUITE_P(
    Table, VariableSlots,
    ::testing::Values(
        // The last usage takes the slots left over.
        SlotCase{"LastUsageRepeats", {0x09, 0x0A, 0x09, 0x0B, 0x09, 0x0C}, 5, {{0x0A, 0, 1}, {0x0B, 0, 1}, {0x0C, 0, 3}}},
        // Usages beyond the count get nothing.
        SlotCase{"MoreUsagesThanSlots", {0x09, 0x0A, 0x09, 0x0B, 0x09, 0x0C}, 2, {{0x0A, 0, 1}, {0x0B, 0, 1}}},
        SlotCase{"RangeBetweenUsages",
                 {0x09, 0x01, 0x19, 0x10, 0x29, 0x12, 0x09, 0x20},
                 7,
                 {{0x01, 0, 1}, {0x10, 0x12, 3}, {0x20, 0, 3}}},
        // A range cut short by the count ends early.
        SlotCase{"RangeLongerThanCount", {0x19, 0x10, 0x29, 0x1F}, 4, {{0x10, 0x13, 4}}},
        // Usage Maximum may come first.
        SlotCase{"MaximumBeforeMinimum", {0x29, 0x12, 0x19, 0x10}, 3, {{0x10, 0x12, 3}}},
        // A usage range cut short in the middle of a list.
        SlotCase{"RangeCutBeforeLastUsage", {0x19, 0x10, 0x29, 0x1F, 0x09, 0x30}, 3, {{0x10, 0x12, 3}}}),
    [](const ::testing::TestParamInfo<SlotCase>& info) { return std::string(info.param.name); });

// The four-byte Usage with data 66 00 85 00 carries page 0x85 and usage 0x66. The short usages
// around it take page 0x84, and re-paging stops at 0x35, which is already on 0x84.
TEST(ReportDescriptorTest, ExtendedUsagesCarryTheirOwnPage) {
  const ReportDescriptor d = MustParse({
      0x05, 0x84, 0x75, 0x08, 0x95, 0x03, 0x15, 0x00, 0x25, 0x64,
      0x09, 0x30,                    // 0x84:0x30
      0x0B, 0x66, 0x00, 0x85, 0x00,  // 0x85:0x66
      0x09, 0x35,                    // 0x84:0x35
      0xB1, 0x02});
  // Count 3 with three usages gives one single-slot field per usage.
  ASSERT_EQ(d.fields().size(), 3u);
  EXPECT_EQ(d.fields()[0].usage_page, 0x84);
  EXPECT_EQ(d.fields()[1].usage_page, 0x85);
  EXPECT_EQ(d.fields()[1].usage, 0x66);
  EXPECT_EQ(d.fields()[2].usage_page, 0x84);
}

// Usage Minimum and Maximum are both four-byte, on page 9 with usages 1 and 4; the pages match, so
// they form one range over the 4 slots.
TEST(ReportDescriptorTest, ExtendedUsageRange) {
  const ReportDescriptor d = MustParse({0x75, 0x01, 0x95, 0x04, 0x25, 0x01,  //
                                        0x1B, 0x01, 0x00, 0x09, 0x00, 0x2B, 0x04, 0x00, 0x09, 0x00, 0x81, 0x02});
  ASSERT_EQ(d.fields().size(), 1u);
  EXPECT_EQ(d.fields()[0].usage_page, 0x09);
  EXPECT_EQ(d.fields()[0].usage_min, 1);
  EXPECT_EQ(d.fields()[0].usage_max, 4);
}

TEST(ReportDescriptorTest, UsagePageDeclaredAfterItsUsagesApplies) {
  // The page in force at the main item completes short usages declared
  // before it; a page switch between usages is kept.
  const ReportDescriptor d = MustParse({0x05, 0x01, 0x75, 0x08, 0x95, 0x01, 0x25, 0x64,
                                        0x09, 0x66, 0x05, 0x85, 0xB1, 0x02,  // page after the usage
                                        0x05, 0x84, 0x09, 0x30, 0x05, 0x85, 0x09, 0x66, 0x95, 0x02, 0xB1, 0x02});
  ASSERT_EQ(d.fields().size(), 3u);
  // Usage 0x66 was taken under page 1, and Usage Page 0x85 came before the Feature item, so it is
  // re-paged.
  EXPECT_EQ(d.fields()[0].usage_page, 0x85);
  // In the second item the walk back stops at 0x66, already on page 0x85, which leaves 0x30 on
  // page 0x84.
  EXPECT_EQ(d.fields()[1].usage_page, 0x84);
  EXPECT_EQ(d.fields()[1].usage, 0x30);
  EXPECT_EQ(d.fields()[2].usage_page, 0x85);
}

// Two plain usages and the range 0xB5..0xB6 make several entries, so the Input Array item gets an
// expanded list in declaration order, with the first entry as its usage.
TEST(ReportDescriptorTest, ArrayOfListedUsages) {
  const ReportDescriptor d = MustParse({0x05, 0x0C, 0x75, 0x08, 0x95, 0x02, 0x15, 0x00, 0x26, 0xFF, 0x00,
                                        0x09, 0xE9, 0x09, 0xEA, 0x19, 0xB5, 0x29, 0xB6, 0x81, 0x00});
  ASSERT_EQ(d.fields().size(), 1u);
  const HidField& f = d.fields()[0];
  EXPECT_FALSE(f.variable);
  EXPECT_FALSE(f.is_range);
  EXPECT_EQ(f.usage_page, 0x0C);
  EXPECT_EQ(f.usages, (std::vector<std::uint16_t>{0xE9, 0xEA, 0xB5, 0xB6}));
  EXPECT_EQ(f.usage, 0xE9);
  EXPECT_EQ(f.report_count, 2u);
}

// Any main item without usages is padding, constant or not: here bits 0..7 and 16..23 are padding,
// and the 32 bits in total give 5 bytes.
TEST(ReportDescriptorTest, PaddingAndConstants) {
  const ReportDescriptor d = MustParse({
      0x05, 0x84, 0x75, 0x08, 0x95, 0x01, 0x25, 0x7F,
      0x81, 0x03,              // constant without usage: padding
      0x09, 0xFE, 0x81, 0x03,  // constant with a usage: a field
      0x81, 0x02,              // data without usage: padding too
      0x09, 0x30, 0x81, 0x02});
  ASSERT_EQ(d.fields().size(), 2u);
  EXPECT_TRUE(d.fields()[0].constant);
  EXPECT_EQ(d.fields()[0].usage, 0xFE);
  EXPECT_EQ(d.fields()[0].bit_offset, 8u);
  EXPECT_FALSE(d.fields()[1].constant);
  EXPECT_EQ(d.fields()[1].bit_offset, 24u);
  EXPECT_EQ(d.ReportLength(ReportType::kInput, 0), 5u);
}

TEST(ReportDescriptorTest, TrailingPaddingCountsInTheLength) {
  const ReportDescriptor d = MustParse({0x75, 0x01, 0x95, 0x01, 0x25, 0x01, 0x09, 0x01, 0x81, 0x02,
                                        0x75, 0x09, 0x81, 0x01});  // 1 + 9 bits
  // 10 bits round up to 2 bytes, plus the ID byte.
  EXPECT_EQ(d.ReportLength(ReportType::kInput, 0), 3u);
}

struct BoundsCase {
  const char* name;
  Bytes items;  // Logical Minimum and Maximum items
  std::int32_t min;
  std::int32_t max;
  bool is_signed;
};

class LogicalBounds : public ::testing::TestWithParam<BoundsCase> {};

// Each case's bound items come before one 32-bit Feature field, so any four-byte value fits the
// slot.
TEST_P(LogicalBounds, AreReadAsFirmwareMeansThem) {
  Bytes bytes = {0x75, 0x20, 0x95, 0x01};
  bytes.insert(bytes.end(), GetParam().items.begin(), GetParam().items.end());
  bytes.insert(bytes.end(), {0x09, 0x01, 0xB1, 0x02});
  const ReportDescriptor d = MustParse(bytes);
  ASSERT_EQ(d.fields().size(), 1u);
  EXPECT_EQ(d.fields()[0].logical_min, GetParam().min);
  EXPECT_EQ(d.fields()[0].logical_max, GetParam().max);
  EXPECT_EQ(d.fields()[0].is_signed, GetParam().is_signed);
}

// In MinusOneToWeek, minimum 0xFF sign-extends to -1, so the four-byte maximum 0x00093A80 is read
// signed as 604800. In UnsignedFullWord, minimum 0 lets 0xFFFFFFFF pass the unsigned range check,
// and it is stored as -1. MaximumBeforeMinimum still gives 255, because the choice waits for the
// main item.
INSTANTIATE_TEST_SUITE_P(
    Table, LogicalBounds,
    ::testing::Values(
        // A maximum that looks negative is unsigned when the minimum is not.
        BoundsCase{"SloppyByteMaximum", {0x15, 0x00, 0x25, 0xFF}, 0, 255, false},
        BoundsCase{"SloppyWordMaximum", {0x15, 0x00, 0x26, 0xFF, 0xFF}, 0, 65535, false},
        BoundsCase{"MaximumBeforeMinimum", {0x25, 0xFF, 0x15, 0x00}, 0, 255, false},
        BoundsCase{"SignedByte", {0x15, 0x81, 0x25, 0x7F}, -127, 127, true},
        BoundsCase{"SignedWord", {0x16, 0x00, 0x80, 0x26, 0xFF, 0x7F}, -32768, 32767, true},
        BoundsCase{"MinusOneToWeek", {0x15, 0xFF, 0x27, 0x80, 0x3A, 0x09, 0x00}, -1, 604800, true},
        BoundsCase{"FullSignedRange",
                   {0x17, 0x00, 0x00, 0x00, 0x80, 0x27, 0xFF, 0xFF, 0xFF, 0x7F},
                   std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(), true},
        BoundsCase{"UnsignedInt32Max", {0x15, 0x00, 0x27, 0xFF, 0xFF, 0xFF, 0x7F}, 0, 0x7FFFFFFF, false},
        // Nothing wider exists: the bits are kept as the contract's int32.
        BoundsCase{"UnsignedFullWord", {0x15, 0x00, 0x27, 0xFF, 0xFF, 0xFF, 0xFF}, 0, -1, false}),
    [](const ::testing::TestParamInfo<BoundsCase>& info) { return std::string(info.param.name); });

// Physical Minimum 0 with maximum 0xFF gives 255, while minimum 0x9C sign-extends to -100 and
// makes 0x64 read signed as 100; both bounds left at 0 stay 0.
TEST(ReportDescriptorTest, PhysicalBoundsFollowTheSameRuleAndZeroStaysZero) {
  const ReportDescriptor d = MustParse({0x75, 0x08, 0x95, 0x01, 0x25, 0x64,
                                        0x35, 0x00, 0x45, 0xFF, 0x09, 0x01, 0x81, 0x02,  // 0..255
                                        0x35, 0x9C, 0x45, 0x64, 0x09, 0x02, 0x81, 0x02,  // -100..100
                                        0x35, 0x00, 0x45, 0x00, 0x09, 0x03, 0x81, 0x02});
  ASSERT_EQ(d.fields().size(), 3u);
  EXPECT_EQ(d.fields()[0].physical_max, 255);
  EXPECT_EQ(d.fields()[1].physical_min, -100);
  EXPECT_EQ(d.fields()[1].physical_max, 100);
  EXPECT_EQ(d.fields()[2].physical_min, 0);
  EXPECT_EQ(d.fields()[2].physical_max, 0);
}

struct UnitCase {
  const char* name;
  Bytes items;
  std::uint32_t unit;
  std::int32_t exponent;
};

class UnitsAndExponents : public ::testing::TestWithParam<UnitCase> {};

// The Unit and Unit Exponent items come before a single 8-bit Feature field with Logical Maximum
// 16.
TEST_P(UnitsAndExponents, AreDecoded) {
  Bytes bytes = {0x75, 0x08, 0x95, 0x01, 0x25, 0x10};
  bytes.insert(bytes.end(), GetParam().items.begin(), GetParam().items.end());
  bytes.insert(bytes.end(), {0x09, 0x01, 0xB1, 0x02});
  const ReportDescriptor d = MustParse(bytes);
  ASSERT_EQ(d.fields().size(), 1u);
  EXPECT_EQ(d.fields()[0].unit, GetParam().unit);
  EXPECT_EQ(d.fields()[0].unit_exponent, GetParam().exponent);
}

// Exponent data 0x0F and 0x08 are nibbles giving -1 and -8, and byte 0xFE and word 0xFFFE both
// sign-extend to -2 before UnitExponent sees them. The unit is kept unsigned as read, so four
// bytes 21 D1 F0 00 give 0x00F0D121.
INSTANTIATE_TEST_SUITE_P(
    Table, UnitsAndExponents,
    ::testing::Values(UnitCase{"Volt", {0x67, 0x21, 0xD1, 0xF0, 0x00, 0x55, 0x07}, 0x00F0D121, 7},
                      UnitCase{"Hertz", {0x66, 0x01, 0xF0, 0x55, 0x00}, 0xF001, 0},
                      UnitCase{"NibbleMinusOne", {0x55, 0x0F}, 0, -1},
                      UnitCase{"NibbleMinusEight", {0x55, 0x08}, 0, -8},
                      // Whole signed bytes and words, as much firmware writes them.
                      UnitCase{"ByteMinusTwo", {0x55, 0xFE}, 0, -2},
                      UnitCase{"WordMinusTwo", {0x56, 0xFE, 0xFF}, 0, -2},
                      UnitCase{"FourByteUnit", {0x67, 0x01, 0x10, 0x00, 0x00, 0x55, 0x05}, 0x1001, 5}),
    [](const ::testing::TestParamInfo<UnitCase>& info) { return std::string(info.param.name); });

// Feature 5 gets 8 bits, then 2 × 8 more after the switch to ID 3, then 8 from the second
// collection at bit 24, 32 bits in all for 5 bytes. Feature 3 and input 3 each hold 8 bits from 0.
// No Usage Page is ever set, so the usages sit on page 0.
TEST(ReportDescriptorTest, ReportIdsNumberReportsOfEachTypeSeparately) {
  const ReportDescriptor d = MustParse({
      0x09, 0x01, 0xA1, 0x01, 0x75, 0x08, 0x95, 0x01, 0x25, 0x64,
      0x85, 0x05, 0x09, 0x10, 0xB1, 0x02,        // feature 5: 1 byte
      0x85, 0x03, 0x09, 0x11, 0xB1, 0x02,        // feature 3: 1 byte
      0x09, 0x12, 0x81, 0x02,                    // input 3
      0x85, 0x05, 0x09, 0x13, 0x09, 0x14, 0x95, 0x02, 0xB1, 0x02,  // feature 5 grows by 2 bytes
      0xC0,
      0x09, 0x02, 0xA1, 0x01,                    // a second application collection
      0x85, 0x05, 0x95, 0x01, 0x09, 0x15, 0xB1, 0x02,  // feature 5 again
      0xC0});
  // The IDs come out ascending, although 5 was declared before 3.
  EXPECT_EQ(d.ReportIds(ReportType::kFeature), (std::vector<std::uint8_t>{3, 5}));
  EXPECT_EQ(d.ReportIds(ReportType::kInput), (std::vector<std::uint8_t>{3}));
  EXPECT_EQ(d.ReportLength(ReportType::kFeature, 5), 5u);
  EXPECT_EQ(d.ReportLength(ReportType::kFeature, 3), 2u);
  EXPECT_EQ(d.ReportLength(ReportType::kInput, 3), 2u);
  const HidField* last = FindField(d, ReportType::kFeature, 0, 0x15);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->bit_offset, 24u);
  EXPECT_EQ(last->report_id, 5);
  EXPECT_EQ(d.CollectionPath(last->collection), (Path{{0, 0x02}}));
  const HidField* input = FindField(d, ReportType::kInput, 0, 0x12);
  ASSERT_TRUE(input);
  EXPECT_EQ(input->bit_offset, 0u);
}

// The long item declares 3 data bytes, all skipped. Read as short items, they would be a Report ID
// 0 and an End Collection and fail; uses_report_ids staying false shows they were never read.
TEST(ReportDescriptorTest, LongItemsAreSkipped) {
  const ReportDescriptor d = MustParse({0xFE, 0x03, 0xF0, 0x85, 0x00, 0xC0,  // data that would be damaging
                                        0x75, 0x08, 0x95, 0x01, 0x09, 0x01, 0x81, 0x02});
  EXPECT_EQ(d.fields().size(), 1u);
  EXPECT_FALSE(d.uses_report_ids());
}

// Inside the set only Usage 0x30 is kept; 0x31 and the range 1..5 are alternatives and are
// dropped.
TEST(ReportDescriptorTest, DelimiterKeepsThePreferredUsage) {
  const ReportDescriptor d = MustParse({0x75, 0x08, 0x95, 0x01,  //
                                        0xA9, 0x01, 0x09, 0x30, 0x09, 0x31, 0x19, 0x01, 0x29, 0x05, 0xA9, 0x00,
                                        0x81, 0x02});
  ASSERT_EQ(d.fields().size(), 1u);
  EXPECT_EQ(d.fields()[0].usage, 0x30);
  EXPECT_FALSE(d.fields()[0].is_range);
}

// Without any collection the field's collection is -1, and CollectionPath returns nothing for -1
// or for an index past the end.
TEST(ReportDescriptorTest, FieldsOutsideAnyCollection) {
  const ReportDescriptor d = MustParse({0x75, 0x08, 0x95, 0x01, 0x09, 0x01, 0x81, 0x02});
  ASSERT_EQ(d.fields().size(), 1u);
  EXPECT_EQ(d.fields()[0].collection, -1);
  EXPECT_TRUE(d.CollectionPath(-1).empty());
  EXPECT_TRUE(d.CollectionPath(7).empty());
}

// ---------------------------------------------------------------------------
// The UPS fixture: every usage the HID UPS binds is where it is documented.

struct UpsSlot {
  ReportType type;
  std::uint8_t report_id;
  Path path;
  std::uint16_t page;
  std::uint16_t usage;
  std::uint32_t bit_offset;
  std::uint32_t size;
  std::int32_t min;
  std::int32_t max;
};

// Collection (page, usage) pairs, combined below into expected collection paths.
constexpr std::pair<std::uint16_t, std::uint16_t> kUps{0x84, 0x04};
constexpr std::pair<std::uint16_t, std::uint16_t> kSummary{0x84, 0x24};
constexpr std::pair<std::uint16_t, std::uint16_t> kStatus{0x84, 0x02};
constexpr std::pair<std::uint16_t, std::uint16_t> kIn{0x84, 0x1A};
constexpr std::pair<std::uint16_t, std::uint16_t> kOut{0x84, 0x1C};
// Short aliases keep the rows of kUpsSlots compact.
constexpr ReportType F = ReportType::kFeature;
constexpr ReportType I = ReportType::kInput;

// Each row must match exactly one non-range field of that type, usage and path; offsets count from
// 0 within each numbered report.
const std::vector<UpsSlot> kUpsSlots = {
    // Strings and battery facts.
    {F, 0x01, {kUps, kSummary}, 0x84, 0xFE, 0, 8, 0, 255},
    {F, 0x01, {kUps, kSummary}, 0x84, 0xFF, 8, 8, 0, 255},
    {F, 0x01, {kUps, kSummary}, 0x85, 0x89, 16, 8, 0, 255},
    {F, 0x01, {kUps, kSummary}, 0x85, 0x8F, 24, 8, 0, 255},
    {F, 0x01, {kUps, kSummary}, 0x84, 0xFD, 32, 8, 0, 255},
    {F, 0x02, {kUps, kSummary}, 0x85, 0x8B, 0, 8, 0, 1},
    {F, 0x02, {kUps, kSummary}, 0x85, 0x2C, 8, 8, 0, 3},
    {F, 0x02, {kUps, kSummary}, 0x85, 0x83, 16, 8, 0, 100},
    {F, 0x02, {kUps, kSummary}, 0x85, 0x67, 24, 8, 0, 100},
    {F, 0x02, {kUps, kSummary}, 0x85, 0x8C, 32, 8, 0, 100},
    {F, 0x02, {kUps, kSummary}, 0x85, 0x8D, 40, 8, 0, 100},
    {F, 0x02, {kUps, kSummary}, 0x85, 0x8E, 48, 8, 0, 100},
    {F, 0x03, {kUps, kSummary}, 0x85, 0x29, 0, 8, 0, 100},
    {F, 0x04, {kUps, kSummary}, 0x85, 0x2A, 0, 16, 0, 3600},
    {F, 0x05, {kUps, kSummary}, 0x84, 0x40, 0, 16, 0, 1000},
    {F, 0x05, {kUps, kSummary}, 0x84, 0x30, 16, 16, 0, 1000},
    {F, 0x06, {kUps, kSummary}, 0x84, 0x5A, 0, 8, 1, 3},
    {F, 0x07, {kUps, kSummary}, 0xFF01, 0xAC, 0, 8, 0, 1},
    {F, 0x07, {kUps, kSummary}, 0xFF01, 0xD0, 8, 8, 0, 255},
    {F, 0x07, {kUps, kSummary}, 0xFF01, 0xD1, 16, 8, 0, 255},
    {F, 0x07, {kUps, kSummary}, 0xFF01, 0xD2, 24, 8, 0, 255},
    {F, 0x07, {kUps, kSummary}, 0xFF01, 0x9E, 32, 8, 0, 255},
    // Input side.
    {F, 0x10, {kUps, kIn}, 0x84, 0x40, 0, 16, 0, 500},
    {F, 0x10, {kUps, kIn}, 0x84, 0x30, 16, 16, 0, 500},
    {F, 0x10, {kUps, kIn}, 0x84, 0x42, 32, 8, 0, 100},
    {F, 0x10, {kUps, kIn}, 0x84, 0x32, 40, 16, 0, 1000},
    {F, 0x11, {kUps, kIn}, 0x84, 0x53, 0, 16, 160, 180},
    {F, 0x11, {kUps, kIn}, 0x84, 0x54, 16, 16, 260, 280},
    // Output side.
    {F, 0x30, {kUps, kOut}, 0x84, 0x30, 0, 16, 0, 500},
    {F, 0x30, {kUps, kOut}, 0x84, 0x35, 16, 8, 0, 100},
    {F, 0x30, {kUps, kOut}, 0x84, 0x44, 24, 16, 0, 10000},
    {F, 0x30, {kUps, kOut}, 0x84, 0x65, 40, 1, 0, 1},
    {F, 0x30, {kUps, kOut}, 0x84, 0x6E, 41, 1, 0, 1},
    {F, 0x30, {kUps, kOut}, 0x84, 0x6F, 42, 1, 0, 1},
    {F, 0x31, {kUps, kOut}, 0x84, 0x58, 0, 8, 0, 6},
    {F, 0x32, {kUps, kOut}, 0x84, 0x57, 0, 32, -1, 604800},
    {F, 0x33, {kUps, kOut}, 0x84, 0x56, 0, 32, -1, 604800},
    {F, 0x34, {kUps, kOut}, 0x84, 0x53, 0, 16, 160, 180},
    {F, 0x34, {kUps, kOut}, 0x84, 0x54, 16, 16, 260, 280},
    {F, 0x35, {kUps, kOut}, 0xFF01, 0x43, 0, 8, 0, 2},
    // Capacity, runtime, status.
    {F, 0x08, {kUps, kSummary}, 0x85, 0x66, 0, 8, 0, 100},
    {F, 0x08, {kUps, kSummary}, 0x85, 0x68, 8, 16, 0, 65535},
    {F, 0x09, {kUps, kSummary, kStatus}, 0x85, 0xD0, 0, 1, 0, 1},
    {F, 0x09, {kUps, kSummary, kStatus}, 0x85, 0x44, 1, 1, 0, 1},
    {F, 0x09, {kUps, kSummary, kStatus}, 0x85, 0x45, 2, 1, 0, 1},
    {F, 0x09, {kUps, kSummary, kStatus}, 0x85, 0xD1, 3, 1, 0, 1},
    {F, 0x09, {kUps, kSummary, kStatus}, 0x85, 0x42, 4, 1, 0, 1},
    {F, 0x09, {kUps, kSummary, kStatus}, 0x85, 0x43, 5, 1, 0, 1},
    {F, 0x09, {kUps, kSummary, kStatus}, 0x85, 0x46, 6, 1, 0, 1},
    // Input twins.
    {I, 0x20, {kUps, kSummary}, 0x85, 0x66, 0, 8, 0, 100},
    {I, 0x20, {kUps, kSummary}, 0x85, 0x68, 8, 16, 0, 65535},
    {I, 0x20, {kUps, kSummary}, 0x84, 0x5A, 24, 8, 1, 3},
    {I, 0x20, {kUps, kSummary}, 0xFF01, 0x9E, 32, 8, 0, 255},
    {I, 0x21, {kUps, kSummary, kStatus}, 0x85, 0xD0, 0, 1, 0, 1},
    {I, 0x21, {kUps, kSummary, kStatus}, 0x85, 0x46, 6, 1, 0, 1},
    {I, 0x12, {kUps, kIn}, 0x84, 0x30, 0, 16, 0, 500},
    {I, 0x12, {kUps, kIn}, 0x84, 0x53, 16, 16, 160, 180},
    {I, 0x12, {kUps, kIn}, 0x84, 0x54, 32, 16, 260, 280},
    {I, 0x40, {kUps, kOut}, 0x84, 0x30, 0, 16, 0, 500},
    {I, 0x40, {kUps, kOut}, 0x84, 0x35, 16, 8, 0, 100},
    {I, 0x40, {kUps, kOut}, 0x84, 0x58, 24, 8, 0, 6},
    {I, 0x40, {kUps, kOut}, 0x84, 0x65, 32, 1, 0, 1},
    {I, 0x40, {kUps, kOut}, 0x84, 0x6E, 33, 1, 0, 1},
    {I, 0x40, {kUps, kOut}, 0x84, 0x6F, 34, 1, 0, 1},
    {I, 0x40, {kUps, kOut}, 0x84, 0x53, 40, 16, 160, 180},
    {I, 0x40, {kUps, kOut}, 0x84, 0x54, 56, 16, 260, 280},
    {I, 0x40, {kUps, kOut}, 0xFF01, 0x43, 72, 8, 0, 2},
};

// Parses the fixture bytes anew for each test; MustParse reports any parse failure.
class UpsFixture : public ::testing::Test {
 protected:
  ReportDescriptor ups_ = MustParse(Bytes(std::begin(kUpsPowerDeviceDescriptor), std::end(kUpsPowerDeviceDescriptor)));
};

TEST_F(UpsFixture, EveryBoundUsageIsWhereItIsDocumented) {
  for (const UpsSlot& s : kUpsSlots) {
    SCOPED_TRACE(std::to_string(s.page) + ":" + std::to_string(s.usage) + " in report " +
                 std::to_string(s.report_id));
    // FindField fails the row when the usage is absent from that path or appears there more than
    // once, and ASSERT_TRUE then stops the test.
    const HidField* f = FindField(ups_, s.type, s.page, s.usage, s.path);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->report_id, s.report_id);
    EXPECT_EQ(f->bit_offset, s.bit_offset);
    EXPECT_EQ(f->report_size, s.size);
    // Every row is a single-slot field whose physical bounds are left at 0.
    EXPECT_EQ(f->report_count, 1u);
    EXPECT_EQ(f->logical_min, s.min);
    EXPECT_EQ(f->logical_max, s.max);
    EXPECT_EQ(f->physical_min, 0);
    EXPECT_EQ(f->physical_max, 0);
  }
}

TEST_F(UpsFixture, ReportsAreNumberedAndShort) {
  EXPECT_TRUE(ups_.uses_report_ids());
  // The IDs are sorted numerically, so 0x10 follows 0x09.
  EXPECT_EQ(ups_.ReportIds(F), (std::vector<std::uint8_t>{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x10,
                                                          0x11, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35}));
  EXPECT_EQ(ups_.ReportIds(I), (std::vector<std::uint8_t>{0x12, 0x20, 0x21, 0x40}));
  EXPECT_TRUE(ups_.ReportIds(ReportType::kOutput).empty());
  // Each length is the ID byte plus the data bytes: report 0x01's five byte-wide fields end at bit
  // 40, giving 6.
  const std::vector<std::pair<std::uint8_t, std::size_t>> feature_lengths = {
      {0x01, 6}, {0x02, 8}, {0x03, 2}, {0x04, 3}, {0x05, 5}, {0x06, 2}, {0x07, 6}, {0x08, 4}, {0x09, 2},
      {0x10, 8}, {0x11, 5}, {0x30, 7}, {0x31, 2}, {0x32, 5}, {0x33, 5}, {0x34, 5}, {0x35, 2}};
  for (const auto& [id, length] : feature_lengths) EXPECT_EQ(ups_.ReportLength(F, id), length) << int{id};
  EXPECT_EQ(ups_.ReportLength(I, 0x20), 6u);
  EXPECT_EQ(ups_.ReportLength(I, 0x21), 2u);
  EXPECT_EQ(ups_.ReportLength(I, 0x12), 7u);
  EXPECT_EQ(ups_.ReportLength(I, 0x40), 11u);
  // An upper bound on the largest report of each type.
  EXPECT_LT(ups_.MaxReportLength(F), 64u);
  EXPECT_LT(ups_.MaxReportLength(I), 64u);
}

// Units and exponents are compared bit for bit as decoded. The delay field is signed because its
// Logical Minimum is -1 in the table above, while the voltage field, with minimum 0, is not.
TEST_F(UpsFixture, UnitsSignsAndConstants) {
  const HidField* voltage = FindField(ups_, F, 0x84, 0x30, {kUps, kIn});
  const HidField* frequency = FindField(ups_, F, 0x84, 0x32, {kUps, kIn});
  const HidField* config_frequency = FindField(ups_, F, 0x84, 0x42, {kUps, kIn});
  const HidField* power = FindField(ups_, F, 0x84, 0x44, {kUps, kOut});
  const HidField* runtime = FindField(ups_, I, 0x85, 0x68, {kUps, kSummary});
  const HidField* delay = FindField(ups_, F, 0x84, 0x57, {kUps, kOut});
  const HidField* product = FindField(ups_, F, 0x84, 0xFE, {kUps, kSummary});
  const HidField* load = FindField(ups_, F, 0x84, 0x35, {kUps, kOut});
  ASSERT_TRUE(voltage && frequency && config_frequency && power && runtime && delay && product && load);
  EXPECT_EQ(voltage->unit, 0x00F0D121u);
  EXPECT_EQ(voltage->unit_exponent, 7);
  EXPECT_EQ(frequency->unit, 0xF001u);
  EXPECT_EQ(frequency->unit_exponent, -1);
  EXPECT_EQ(config_frequency->unit_exponent, 0);
  EXPECT_EQ(power->unit, 0xD121u);
  EXPECT_EQ(power->unit_exponent, 7);
  EXPECT_TRUE(power->constant);
  EXPECT_EQ(runtime->unit, 0x1001u);
  EXPECT_TRUE(delay->is_signed);
  EXPECT_FALSE(voltage->is_signed);
  EXPECT_TRUE(product->constant);
  EXPECT_FALSE(product->is_signed);
  EXPECT_EQ(load->unit, 0u);
  EXPECT_EQ(load->unit_exponent, 0);
  EXPECT_FALSE(load->constant);
}

TEST_F(UpsFixture, CollectionTree) {
  // Five collections in all; collection 2 sits three levels deep, as its path shows, and
  // collection 4 is a child of the top-level one.
  ASSERT_EQ(ups_.collections().size(), 5u);
  EXPECT_EQ(ups_.CollectionPath(2), (Path{kUps, kSummary, kStatus}));
  EXPECT_EQ(ups_.collections()[2].type, 2);
  EXPECT_EQ(ups_.CollectionPath(4), (Path{kUps, kOut}));
  EXPECT_EQ(ups_.collections()[4].depth, 1);
}

}  // namespace
}  // namespace veltrix::hid
