#include "docguard/Settings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "docguard/Text.h"

namespace veltrix::docguard {
namespace {

using ::testing::ElementsAre;

TEST(Settings, DefaultsWithoutOptions) {
  Settings s = Settings::FromCommandLine({});
  EXPECT_FALSE(s.help);
  EXPECT_FALSE(s.log_enabled);
  EXPECT_EQ(s.log_file, "docguard.log");
  EXPECT_EQ(s.log_level, 1);
  EXPECT_FALSE(s.record_enabled);
  EXPECT_EQ(s.record_file, "saved");
  EXPECT_EQ(s.base_name, "temp");
  EXPECT_TRUE(s.save_directory.empty());
}

TEST(Settings, LongAndShortOptionsWithTheirValues) {
  Settings s = Settings::FromCommandLine({"-log", "-v", "3", "-r", "rec.txt", "-path", "/tmp/a b", "-n", "doc",
                                          "-except", "Secret", "Private notes", "-s", "script.sh"});
  EXPECT_TRUE(s.log_enabled);
  EXPECT_EQ(s.log_file, "docguard.log");
  EXPECT_EQ(s.log_level, 3);
  EXPECT_TRUE(s.record_enabled);
  EXPECT_EQ(s.record_file, "rec.txt");
  EXPECT_EQ(s.save_directory, "/tmp/a b");
  EXPECT_EQ(s.base_name, "doc");
  EXPECT_THAT(s.exceptions, ElementsAre("Secret", "Private notes"));
  EXPECT_EQ(s.script_file, "script.sh");
  EXPECT_TRUE(Settings::FromCommandLine({"-help"}).help);
  EXPECT_TRUE(Settings::FromCommandLine({"-l", "x.log", "-h"}).help);
  EXPECT_EQ(Settings::FromCommandLine({"-l", "x.log"}).log_file, "x.log");
}

TEST(Settings, BaseNameThatNamesAFolderIsRefused) {
  for (const char* bad : {"../x", "a/b", "/etc/passwd", "..", "."}) {
    Settings s = Settings::FromCommandLine({"-n", bad});
    EXPECT_EQ(s.base_name, "temp") << bad;
    EXPECT_EQ(s.problems.size(), 1u) << bad;
  }
  EXPECT_EQ(Settings::FromCommandLine({"-n", "..notes"}).base_name, "..notes");
}

TEST(Settings, UsageTextListsEveryOptionInOrder) {
  std::string u = UsageText();
  EXPECT_EQ(u.rfind("This program automatic save file which application open on currently desktop.\nCommand: docguard [-h | help]", 0), 0u);
  std::size_t last = 0;
  for (const char* line : {"\t-h | help\tto display this help content\n", "\t-r | record [file]\t", "\t-p | path directory\t",
                           "\t-n | name base_name\t", "\t-l | log [file]\t", "\t-v | level [number]\t",
                           "\t-e | except e1 [e2] [...]\t", "\t-s | script file\tto run external script on special procedure.\n"}) {
    std::size_t at = u.find(line);
    ASSERT_NE(at, std::string::npos) << line;
    EXPECT_GT(at, last) << line;
    last = at;
  }
}

TEST(Settings, DefaultSaveDirectory) {
  EXPECT_EQ(DefaultSaveDirectory("/home/u/Documents", "/home/u"), "/home/u/Documents/Auto Saved");
  EXPECT_EQ(DefaultSaveDirectory("", "/home/u"), "/home/u/Auto Saved");
}

TEST(Text, PrefixIgnoringCaseIsUnicodeAware) {
  EXPECT_TRUE(StartsWithIgnoringCase("ÉDITEUR privé", "éditeur"));
  EXPECT_TRUE(StartsWithIgnoringCase("Straße", "STRASSE"));
  EXPECT_FALSE(StartsWithIgnoringCase("Edit", "Editor"));
  EXPECT_TRUE(StartsWithIgnoringCase(std::string("\xff\xfe title"), ""));
  EXPECT_FALSE(StartsWithIgnoringCase(std::string("\xff title"), "title"));
}

TEST(Text, OneLineKeepsLinesWhole) {
  EXPECT_EQ(OneLine("a\tb\nc\r"), "a b c ");
  EXPECT_EQ(OneLine(std::string("ok\xff")), "ok\xef\xbf\xbd");
  EXPECT_EQ(OneLine(std::string(2000, 'x')).size(), 512u);
  EXPECT_EQ(OneLine("ééé", 5), "éé");
}

}  // namespace
}  // namespace veltrix::docguard
