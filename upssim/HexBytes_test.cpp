/*
 * Checks Parse on the accepted spellings and on bad tokens, whose error must say "not a hex byte".
 * Also checks that Format's output parses back to the same bytes.
 */
#include "upssim/HexBytes.h"

#include <gtest/gtest.h>

namespace veltrix::upssim {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(HexBytesTest, ReadsTheUsualWaysOfWritingBytes) {
  struct Case {
    const char* text;
    Bytes bytes;
  };
  const Case cases[] = {
      {"", {}},
      {"05 84 09 04", {0x05, 0x84, 0x09, 0x04}},
      {"0x05, 0x84,\n0xA1", {0x05, 0x84, 0xA1}},
      {"a1 1", {0xA1, 0x01}},
      {"0584a101", {0x05, 0x84, 0xA1, 0x01}},
      {"# comment 99\n05 # Usage Page\n84", {0x05, 0x84}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    auto bytes = HexBytes::Parse(c.text, &error);
    ASSERT_TRUE(bytes) << error;
    EXPECT_EQ(*bytes, c.bytes);
  }
}

TEST(HexBytesTest, RejectsWhatIsNotHex) {
  // "123" is an odd run of digits, "0x" leaves 'x' as a digit, and "-1" contains a non-digit.
  for (const char* text : {"0g", "123", "0x", "05 -1", "0x0x05"}) {
    SCOPED_TRACE(text);
    std::string error;
    EXPECT_FALSE(HexBytes::Parse(text, &error));
    EXPECT_NE(error.find("not a hex byte"), std::string::npos);
  }
}

TEST(HexBytesTest, FormatReadsBack) {
  const Bytes bytes = {0x00, 0x7F, 0xFF};
  EXPECT_EQ(HexBytes::Format(bytes), "00 7f ff");
  // A null error pointer is accepted when the parse succeeds.
  EXPECT_EQ(HexBytes::Parse(HexBytes::Format(bytes), nullptr), bytes);
}

}  // namespace
}  // namespace veltrix::upssim
