/*
 * Table-driven tests of HexText::Parse. Each accepted text must give exactly the listed bytes, and
 * each rejected text must fail with exactly the listed message, line number and word included.
 */
#include "tools/hidinfo/HexText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veltrix::tools::hidinfo {
namespace {

using Bytes = std::vector<std::uint8_t>;

// An accepted input and the bytes it must produce.
struct Good {
  const char* text;
  Bytes bytes;
};

// These cases cover empty input, separators alone, mixed prefixes and case, one-digit bytes,
// "\r\n" endings, and a '#' directly after a byte.
TEST(HexTextTest, ReadsTheAcceptedForms) {
  const Good cases[] = {
      {"", {}},
      {" , ,", {}},
      {"05 84\n09 04", {0x05, 0x84, 0x09, 0x04}},
      {"0x05, 0xA1,0x0c", {0x05, 0xA1, 0x0C}},
      {"# a comment 12 34\n  a1\t01 # trailing 99\r\nC0", {0xA1, 0x01, 0xC0}},
      {"5 f 00", {0x05, 0x0F, 0x00}},
      {"05#no space before the comment\nFF", {0x05, 0xFF}},
  };
  for (const Good& c : cases) {
    std::string error;
    auto bytes = HexText::Parse(c.text, &error);
    ASSERT_TRUE(bytes) << c.text << ": " << error;
    EXPECT_EQ(*bytes, c.bytes) << c.text;
  }
}

// "05\n\nzz" shows that blank lines count toward the line number.
TEST(HexTextTest, RejectsOtherWordsNamingTheLine) {
  const std::pair<const char*, const char*> cases[] = {
      {"05 123", "line 1: not a hex byte: 123"},
      {"05\n\nzz", "line 3: not a hex byte: zz"},
      {"0x", "line 1: not a hex byte: 0x"},
      {"05-84", "line 1: not a hex byte: 05-84"},
      {"0x1g", "line 1: not a hex byte: 0x1g"},
  };
  for (const auto& [text, message] : cases) {
    std::string error;
    EXPECT_FALSE(HexText::Parse(text, &error)) << text;
    EXPECT_EQ(error, message);
  }
}

}  // namespace
}  // namespace veltrix::tools::hidinfo
