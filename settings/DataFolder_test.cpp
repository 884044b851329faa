/*
 * Tests the precedence of DataFolder's three sources and the trailing slash. The fixture clears
 * the override and the variable before each test and restores the variable afterwards. The process
 * environment and the shared override therefore do not leak between tests.
 */
#include "settings/DataFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace veltrix::kelvo::daemon {
namespace {

constexpr char kVariable[] = "AMBERVALE_DATA_DIR";

// Clears the override and the environment variable for the test and puts
// the variable back afterwards.
class DataFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The optional tells an unset variable from an empty one, so TearDown restores exactly what it
    // found.
    if (const char* value = std::getenv(kVariable)) saved_ = value;
    unsetenv(kVariable);
    DataFolder::SetOverride("");
  }
  void TearDown() override {
    DataFolder::SetOverride("");
    if (saved_) {
      setenv(kVariable, saved_->c_str(), 1);
    } else {
      unsetenv(kVariable);
    }
  }

  static std::string ExecutableFolder() {
    // The expected folder is worked out separately with std::filesystem.
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/";
  }

  std::optional<std::string> saved_;
};

TEST_F(DataFolderTest, OverrideComesFirstThenEnvironmentThenExecutableFolder) {
  EXPECT_EQ(DataFolder::Get(), ExecutableFolder());

  setenv(kVariable, "/var/lib/ambervale", 1);
  EXPECT_EQ(DataFolder::Get(), "/var/lib/ambervale/");

  DataFolder::SetOverride("/etc/ambervale/");
  EXPECT_EQ(DataFolder::Get(), "/etc/ambervale/");

  // Clearing the override must uncover the variable again.
  DataFolder::SetOverride("");
  EXPECT_EQ(DataFolder::Get(), "/var/lib/ambervale/");

  // An empty variable counts as not set.
  setenv(kVariable, "", 1);
  EXPECT_EQ(DataFolder::Get(), ExecutableFolder());
}

TEST_F(DataFolderTest, AlwaysEndsInOneSlash) {
  // Input with or without a trailing slash must end in exactly one.
  DataFolder::SetOverride("/srv/a");
  EXPECT_EQ(DataFolder::Get(), "/srv/a/");
  DataFolder::SetOverride("/srv/b/");
  EXPECT_EQ(DataFolder::Get(), "/srv/b/");
  DataFolder::SetOverride("");
  setenv(kVariable, "/srv/c/", 1);
  EXPECT_EQ(DataFolder::Get(), "/srv/c/");
}

}  // namespace
}  // namespace veltrix::kelvo::daemon
