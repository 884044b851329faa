/*
 * Tests the order in which UserFolder picks its environment variables, the trailing-slash rule,
 * and that Ensure creates missing parents with mode 0700 and succeeds again when the folder
 * already exists.
 */
#include "usersettings/UserFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "usersettings/testing/ScopedEnv.h"

namespace veltrix::kelvo::ui {
namespace {

// Each case sets the three variables and expects a folder, with "" meaning no folder.
struct FolderCase {
  std::optional<std::string> own, xdg, home;
  std::string expected;
};

// The last case shows that an empty XDG_CONFIG_HOME combined with a relative HOME yields no folder
// at all.
TEST(UserFolder, FollowsTheEnvironmentInOrder) {
  const FolderCase cases[] = {
      {"/t/own", "/x", "/h", "/t/own/"},
      {std::nullopt, "/x/", "/h", "/x/ambervale/"},
      {std::nullopt, "relative", "/h", "/h/.config/ambervale/"},  // a relative XDG_CONFIG_HOME is ignored
      {std::nullopt, std::nullopt, "/h/", "/h/.config/ambervale/"},
      {std::nullopt, std::nullopt, std::nullopt, ""},
      {std::nullopt, "", "relative", ""},
  };
  for (const auto& c : cases) {
    // All three variables are set on every pass, so no value leaks from one case into the next.
    ScopedEnv own("AMBERVALE_CONFIG_DIR", c.own), xdg("XDG_CONFIG_HOME", c.xdg), home("HOME", c.home);
    EXPECT_EQ(UserFolder::Get(), c.expected) << c.expected;
    // PathOf must stay empty whenever Get is empty, rather than returning a bare "kelvo.xml".
    EXPECT_EQ(UserFolder::PathOf("kelvo.xml"), c.expected.empty() ? "" : c.expected + "kelvo.xml");
  }
}

TEST(UserFolder, EnsureCreatesMissingParentsPrivately) {
  char pattern[] = "/tmp/ui-folder-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  std::string base = pattern;
  // Neither "a" nor "b" exists under the base yet, so Ensure must create three levels.
  ScopedEnv own("AMBERVALE_CONFIG_DIR", std::nullopt), xdg("XDG_CONFIG_HOME", base + "/a/b");
  ASSERT_TRUE(UserFolder::Ensure());
  struct stat info {};
  ASSERT_EQ(::stat((base + "/a/b/ambervale").c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // A second call succeeds because EEXIST is accepted and the stat check still finds a directory.
  EXPECT_TRUE(UserFolder::Ensure());  // exists already
  std::filesystem::remove_all(base);
}

}  // namespace
}  // namespace veltrix::kelvo::ui
