/*
 * Checks UserFolders in two ways: a table of user-dirs.dirs texts fed straight to
 * ParseDocumentsDir, and fixture tests that call GetDocumentsFolder against a scratch home. Before
 * each fixture test, HOME, XDG_CONFIG_HOME and XDG_DOCUMENTS_DIR are cleared and HOME is pointed
 * at a fresh folder. Each test then decides which source gives the answer: the environment, the
 * config file or $HOME/Documents.
 */
#include "settings/UserFolders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "system/posix/Syscall.h"

namespace veltrix::kelvo::daemon {
namespace {

// One table row: `name` labels a failure, and an empty `expected` means the text holds no usable
// value.
struct ParseCase {
  const char* name;
  const char* user_dirs;
  const char* home;
  const char* expected;
};

const ParseCase kParseCases[] = {
    {"home relative", "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n", "/home/ada", "/home/ada/Docs"},
    {"absolute", "XDG_DOCUMENTS_DIR=\"/srv/docs/\"\n", "/home/ada", "/srv/docs"},
    {"home itself", "XDG_DOCUMENTS_DIR=\"$HOME\"\n", "/home/ada", "/home/ada"},
    {"escapes and blanks", "XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Files\\\"\"\n", "/home/ada", "/home/ada/My \"Files\""},
    {"unquoted", "XDG_DOCUMENTS_DIR=$HOME/Plain\n", "/home/ada", "/home/ada/Plain"},
    {"comments, other keys and indentation",
     "# XDG_DOCUMENTS_DIR=\"$HOME/No\"\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n  XDG_DOCUMENTS_DIR=\"$HOME/Yes\"\n"
     "XDG_DOCUMENTS_DIRX=\"$HOME/Neither\"\n",
     "/home/ada", "/home/ada/Yes"},
    {"last assignment wins", "XDG_DOCUMENTS_DIR=\"$HOME/A\"\nXDG_DOCUMENTS_DIR=\"$HOME/B\"\n", "/home/ada",
     "/home/ada/B"},
    {"relative value is not usable", "XDG_DOCUMENTS_DIR=\"Documents\"\n", "/home/ada", ""},
    {"a longer variable is not $HOME", "XDG_DOCUMENTS_DIR=\"$HOMEDIR/x\"\n", "/home/ada", ""},
    {"needs an unknown home", "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n", "", ""},
    {"absolute needs no home", "XDG_DOCUMENTS_DIR=\"/srv/docs\"\n", "", "/srv/docs"},
    {"no entry", "XDG_MUSIC_DIR=\"$HOME/Music\"\n", "/home/ada", ""},
    {"empty", "", "/home/ada", ""},
};

TEST(UserFoldersParseTest, ReadsTheDocumentsEntry) {
  // EXPECT_EQ does not stop the test, so every row is checked and each mismatch is reported with
  // its row's name.
  for (const auto& test_case : kParseCases) {
    EXPECT_EQ(UserFolders::ParseDocumentsDir(test_case.user_dirs, test_case.home), test_case.expected)
        << test_case.name;
  }
}

// Points HOME and the XDG variables at a scratch folder for the test and puts
// them back afterwards.
class UserFoldersTest : public ::testing::Test {
 protected:
  static constexpr const char* kVariables[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DOCUMENTS_DIR"};

  void SetUp() override {
    // Values are saved in kVariables order, so TearDown can pair saved_[i] with kVariables[i].
    // Unsetting them keeps the runner's own settings out of the results.
    for (const char* name : kVariables) {
      const char* value = std::getenv(name);
      saved_.push_back(value != nullptr ? std::optional<std::string>(value) : std::nullopt);
      unsetenv(name);
    }
    // The test name plus the process id keep folders of different tests and of parallel runs
    // apart.
    home_ = std::filesystem::temp_directory_path() /
            ("user-folders-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
             std::to_string(system::posix::sys::GetProcessId()));
    // Clears whatever an earlier run with the same name and id left behind.
    std::filesystem::remove_all(home_);
    // The default config folder exists but holds no user-dirs.dirs, so without more setup the
    // search ends at $HOME/Documents.
    std::filesystem::create_directories(home_ / ".config");
    setenv("HOME", home_.c_str(), 1);
  }
  void TearDown() override {
    for (std::size_t i = 0; i < saved_.size(); ++i) {
      if (saved_[i]) {
        // A variable that was set before is put back, and one that was unset is unset again.
        setenv(kVariables[i], saved_[i]->c_str(), 1);
      } else {
        unsetenv(kVariables[i]);
      }
    }
    std::filesystem::remove_all(home_);
  }

  void WriteUserDirs(const std::filesystem::path& config_folder, const std::string& text) {
    std::filesystem::create_directories(config_folder);
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the code under test reads it.
    std::ofstream(config_folder / "user-dirs.dirs") << text;
  }

  std::string Home() const { return home_.string(); }

  std::filesystem::path home_;
  std::vector<std::optional<std::string>> saved_;
};

TEST_F(UserFoldersTest, FallsBackToDocumentsInHome) {
  // With no variables and no file, only the last fallback applies.
  EXPECT_EQ(UserFolders::GetDocumentsFolder(), Home() + "/Documents");
}

TEST_F(UserFoldersTest, ReadsUserDirsFromTheDefaultConfigFolder) {
  WriteUserDirs(home_ / ".config", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
  EXPECT_EQ(UserFolders::GetDocumentsFolder(), Home() + "/Dokumente");
}

TEST_F(UserFoldersTest, XdgConfigHomeReplacesTheDefaultConfigFolder) {
  WriteUserDirs(home_ / ".config", "XDG_DOCUMENTS_DIR=\"$HOME/Wrong\"\n");
  WriteUserDirs(home_ / "elsewhere", "XDG_DOCUMENTS_DIR=\"$HOME/Right\"\n");
  // An absolute XDG_CONFIG_HOME replaces ~/.config entirely, so the "Wrong" file there is not
  // read.
  setenv("XDG_CONFIG_HOME", (home_ / "elsewhere").c_str(), 1);
  EXPECT_EQ(UserFolders::GetDocumentsFolder(), Home() + "/Right");

  // A relative XDG_CONFIG_HOME is invalid and ignored.
  setenv("XDG_CONFIG_HOME", "elsewhere", 1);
  // With a relative value, the config folder falls back to $HOME/.config, so the file written
  // there first now supplies the answer.
  EXPECT_EQ(UserFolders::GetDocumentsFolder(), Home() + "/Wrong");
}

TEST_F(UserFoldersTest, EnvironmentComesBeforeUserDirs) {
  WriteUserDirs(home_ / ".config", "XDG_DOCUMENTS_DIR=\"$HOME/FromFile\"\n");
  setenv("XDG_DOCUMENTS_DIR", "/srv/shared/docs/", 1);
  // The environment wins over the file, and ExpandHome drops the trailing "/".
  EXPECT_EQ(UserFolders::GetDocumentsFolder(), "/srv/shared/docs");
}

TEST_F(UserFoldersTest, UnusableUserDirsEntryFallsBackToHome) {
  WriteUserDirs(home_ / ".config", "XDG_DOCUMENTS_DIR=\"relative\"\n");
  // A relative entry parses to empty, so the search goes on to $HOME/Documents instead of stopping
  // with no answer.
  EXPECT_EQ(UserFolders::GetDocumentsFolder(), Home() + "/Documents");
}

TEST_F(UserFoldersTest, UnknownHomeGivesNothing) {
  unsetenv("HOME");
  EXPECT_EQ(UserFolders::GetDocumentsFolder(), "");
  // An empty HOME counts as unknown, the same as an unset one.
  setenv("HOME", "", 1);
  EXPECT_EQ(UserFolders::GetDocumentsFolder(), "");
}

}  // namespace
}  // namespace veltrix::kelvo::daemon
