/*
 * Checks DocGuardCommand's quoting. Paths with blanks must split back into one word each with
 * CommandLine::Split. A quote in the folder or in the record name, or an empty folder, must give
 * no arguments. Join must add a slash only where the folder lacks one.
 */
#include "tray/DocGuardCommand.h"

#include <gtest/gtest.h>

#include "system/CommandLine.h"

namespace veltrix::kelvo::tray {
namespace {

TEST(DocGuardCommandTest, PathsWithBlanksStayOneWordEach) {
  // The expected strings show that settings built from a documents folder put both the saved
  // folder and the record file under "<folder>/Auto Saved".
  daemon::AutoSaveSettings settings("/home/ann/My Documents");
  auto arguments = DocGuardCommand::Arguments(settings);
  ASSERT_TRUE(arguments);
  EXPECT_EQ(*arguments,
            "-path \"/home/ann/My Documents/Auto Saved\" -record \"/home/ann/My Documents/Auto Saved/saved.log\"");
  // Four words back means the quotes kept each path whole.
  EXPECT_EQ(system::CommandLine::Split(*arguments),
            (std::vector<std::string>{"-path", "/home/ann/My Documents/Auto Saved", "-record",
                                      "/home/ann/My Documents/Auto Saved/saved.log"}));
}

TEST(DocGuardCommandTest, FoldersThatCannotBeQuotedOrAreUnknownStartNothing) {
  daemon::AutoSaveSettings quoted("/home/ann/My \"Docs\"");
  EXPECT_FALSE(DocGuardCommand::Arguments(quoted));
  daemon::AutoSaveSettings unknown("");
  EXPECT_FALSE(DocGuardCommand::Arguments(unknown));
  // This folder is valid, so only the quote in the record name empties the result.
  daemon::AutoSaveSettings name("/home/ann");
  name.log_name = "a\"b";
  EXPECT_FALSE(DocGuardCommand::Arguments(name));
}

TEST(DocGuardCommandTest, JoinUsesOneSlash) {
  EXPECT_EQ(DocGuardCommand::Join("/a/", "b"), "/a/b");
  EXPECT_EQ(DocGuardCommand::Join("/a", "b c"), "/a/b c");
}

}  // namespace
}  // namespace veltrix::kelvo::tray
