/*
 * Tests Split's handling of blanks, tabs, quotes and backslash escapes, and that it rejects
 * control bytes and unclosed quotes. Also tests that Quote drops control characters and that its
 * output splits back into the original value.
 */
#include "nut/NutLine.h"

#include <gtest/gtest.h>

namespace veltrix::nut {
namespace {

using Words = std::vector<std::string>;

TEST(NutLine, SplitsWordsAndQuotedWords) {
  struct Case {
    std::string line;
    std::optional<Words> words;
  };
  // Quotes can open and close inside a word and join its parts: a"b c"d becomes the single word
  // "ab cd". An empty pair of quotes still makes a word.
  const Case cases[] = {
      {"GET VAR ambervale ups.status", Words{"GET", "VAR", "ambervale", "ups.status"}},
      {"  LIST\tUPS  ", Words{"LIST", "UPS"}},
      {"", Words{}},
      {"   ", Words{}},
      {R"(PASSWORD "two words")", Words{"PASSWORD", "two words"}},
      {R"(PASSWORD "say \"hi\" \\ there")", Words{"PASSWORD", R"(say "hi" \ there)"}},
      {R"(USERNAME "")", Words{"USERNAME", ""}},
      {R"(a"b c"d)", Words{"ab cd"}},
      {R"(PASSWORD "open)", std::nullopt},
      {std::string("GET\x01VAR"), std::nullopt},
      {std::string("GET VAR\0x", 9), std::nullopt},
      {"\x7f", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(NutLine::Split(c.line), c.words) << c.line;
}

TEST(NutLine, QuotesValuesSoThatTheyStayOneWordOnOneLine) {
  EXPECT_EQ(NutLine::Quote("OL CHRG"), "\"OL CHRG\"");
  EXPECT_EQ(NutLine::Quote(R"(a "b" \c)"), R"("a \"b\" \\c")");
  // A line end in a value must not start a protocol line of its own.
  EXPECT_EQ(NutLine::Quote("Smart\nVAR x y \"1\"\x01"), R"("SmartVAR x y \"1\"")");
  // Each value with a blank, quote or backslash must come back from Split as one word, equal to
  // itself.
  for (const std::string value : {"x y", R"(q"q)", R"(b\s)"}) {
    EXPECT_EQ(NutLine::Split("VAR " + NutLine::Quote(value)), (Words{"VAR", value}));
  }
}

}  // namespace
}  // namespace veltrix::nut
