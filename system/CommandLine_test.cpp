/*
 * Table tests for Build's quoting rule and Split's treatment of blanks and quotes, plus one round
 * trip from Build into Split.
 */
#include "system/CommandLine.h"

#include <gtest/gtest.h>

namespace veltrix::system {
namespace {

TEST(CommandLineTest, BuildQuotesCommandsWithSpacesOnly) {
  // The rows with a quote at only one end show that Build leaves such commands as they are.
  struct Case {
    const char* command;
    const char* arguments;
    const char* line;
  } cases[] = {
      {"/opt/ups/default.sh", "", "/opt/ups/default.sh"},
      {"/opt/my ups/default.sh", "", "\"/opt/my ups/default.sh\""},
      {"/opt/my ups/default.sh", "-a b", "\"/opt/my ups/default.sh\" -a b"},
      {"\"/opt/my ups/run.sh\"", "x", "\"/opt/my ups/run.sh\" x"},
      {"/opt/my ups/run.sh\"", "", "/opt/my ups/run.sh\""},
      {"\"/opt/my ups/run.sh", "", "\"/opt/my ups/run.sh"},
  };
  for (const auto& c : cases) EXPECT_EQ(CommandLine::Build(c.command, c.arguments), c.line) << c.command;
}

TEST(CommandLineTest, SplitHonoursBlanksAndQuotes) {
  using Words = std::vector<std::string>;
  // Quotes inside a word join its pieces: a"b c"d gives the single word ab cd.
  struct Case {
    const char* line;
    Words words;
  } cases[] = {
      {"", {}},
      {"   ", {}},
      {"a b\tc", {"a", "b", "c"}},
      {"\"/opt/my ups/x.sh\" -v", {"/opt/my ups/x.sh", "-v"}},
      {"a\"b c\"d", {"ab cd"}},
      {"a \"\" b", {"a", "", "b"}},
      {"\"unterminated quote", {"unterminated quote"}},
  };
  for (const auto& c : cases) EXPECT_EQ(CommandLine::Split(c.line), c.words) << c.line;
}

TEST(CommandLineTest, BuiltLineSplitsBackIntoTheCommand) {
  // Build passes the arguments through unchanged. Split then removes both the quotes Build added
  // around the command and those inside the arguments.
  auto words = CommandLine::Split(CommandLine::Build("/tmp/a folder/run me.sh", "one \"two three\""));
  EXPECT_EQ(words, (std::vector<std::string>{"/tmp/a folder/run me.sh", "one", "two three"}));
}

}  // namespace
}  // namespace veltrix::system
