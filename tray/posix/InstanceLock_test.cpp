// The instance lock in the user's private runtime folder: one holder at a
// time, the folders it accepts, and the stop of the holder.

#include "tray/posix/InstanceLock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "usersettings/testing/ScopedEnv.h"

namespace veltrix::kelvo::tray::posix {
namespace {

namespace fs = std::filesystem;

class InstanceLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("ambervale-lock-" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "tmp");
    chmod(root_.c_str(), 0755);
  }
  void TearDown() override { fs::remove_all(root_); }
  std::string Path(const std::string& relative) const { return (root_ / relative).string(); }
  std::string Fallback() const { return Path("tmp/ambervale-" + std::to_string(geteuid())); }

  fs::path root_;
};

TEST_F(InstanceLockTest, OneHolderAtATimeAndTheKernelReleasesIt) {
  ui::ScopedEnv runtime("XDG_RUNTIME_DIR", root_.string()), session("XDG_SESSION_ID", "c7");
  const std::string name = InstanceLock::Name();
  EXPECT_EQ(name.substr(0, root_.string().size() + 10), root_.string() + "/kelvouser");
  EXPECT_EQ(name.substr(name.size() - 3), ".c7");
  {
    InstanceLock first(name);
    EXPECT_TRUE(first.IsHeld());
    InstanceLock second(name);
    EXPECT_FALSE(second.IsHeld());
    // Another session of the same user has a lock of its own.
    ui::ScopedEnv other("XDG_SESSION_ID", "c8");
    InstanceLock other_session(InstanceLock::Name());
    EXPECT_TRUE(other_session.IsHeld());
  }
  // Only the lock file stays behind; the socket goes with its holder.
  EXPECT_TRUE(fs::exists(name + ".lock"));
  EXPECT_FALSE(fs::exists(name + ".socket"));
  InstanceLock again(name);
  EXPECT_TRUE(again.IsHeld());
  EXPECT_TRUE(fs::exists(name + ".socket"));
}

// $XDG_RUNTIME_DIR is taken only when it is this user's folder that no one
// else may write; otherwise a private folder of the user's own in TMPDIR,
// and nothing when that one is not private either.
TEST_F(InstanceLockTest, OnlyAFolderThatNoOtherUserMayWriteHoldsTheLock) {
  const bool root = geteuid() == 0;
  struct Case {
    const char* name;
    std::function<std::optional<std::string>()> runtime;  // XDG_RUNTIME_DIR
    std::function<void()> fallback;                        // prepares TMPDIR/ambervale-<uid>
    std::string folder;                                    // "@": the fallback; "": none
  } cases[] = {
      {"own private folder",
       [&] {
         fs::create_directories(Path("run"));
         chmod(Path("run").c_str(), 0700);
         return Path("run");
       },
       [] {}, Path("run")},
      {"writable by everyone", [&] {
         fs::create_directories(Path("shared"));
         chmod(Path("shared").c_str(), 01777);
         return Path("shared");
       },
       [] {}, "@"},
      {"a link to an own folder", [&] {
         fs::create_directories(Path("run"));
         chmod(Path("run").c_str(), 0700);
         fs::create_directory_symlink(Path("run"), Path("link"));
         return Path("link");
       },
       [] {}, "@"},
      {"relative", [] { return std::string("run"); }, [] {}, "@"},
      {"unset", [] { return std::nullopt; }, [] {}, "@"},
      {"fallback open to others", [] { return std::nullopt; },
       [&] {
         fs::create_directories(Fallback());
         chmod(Fallback().c_str(), 0755);
       },
       ""},
      {"another user's folder", [&] {
         fs::create_directories(Path("theirs"));
         chmod(Path("theirs").c_str(), 0700);
         if (root && chown(Path("theirs").c_str(), 65534, 65534) != 0) ADD_FAILURE() << "chown";
         return Path("theirs");
       },
       [&] {
         fs::create_directories(Fallback());
         chmod(Fallback().c_str(), 0700);
         if (root && chown(Fallback().c_str(), 65534, 65534) != 0) ADD_FAILURE() << "chown";
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string(c.name) == "another user's folder" && !root) continue;  // chown needs root
    fs::remove_all(root_);
    fs::create_directories(root_ / "tmp");
    chmod(root_.c_str(), 0755);
    std::optional<std::string> runtime = c.runtime();
    c.fallback();
    ui::ScopedEnv xdg("XDG_RUNTIME_DIR", runtime), tmp("TMPDIR", Path("tmp"));
    const std::string folder = InstanceLock::Folder();
    EXPECT_EQ(folder, c.folder == "@" ? Fallback() : c.folder);
    if (c.folder == "@") {
      struct stat made {};
      ASSERT_EQ(lstat(folder.c_str(), &made), 0);
      EXPECT_EQ(made.st_mode & 0777, 0700u);
      EXPECT_EQ(made.st_uid, geteuid());
    }
    if (folder.empty()) {
      EXPECT_EQ(InstanceLock::Name(), "");
      EXPECT_FALSE(InstanceLock(InstanceLock::Name()).IsHeld());
    }
  }
}

TEST_F(InstanceLockTest, StopWithNobodyHoldingTheLockSucceedsAtOnce) {
  ui::ScopedEnv runtime("XDG_RUNTIME_DIR", root_.string()), session("XDG_SESSION_ID", std::nullopt);
  EXPECT_TRUE(InstanceLock::StopHolder());
  { InstanceLock gone(InstanceLock::Name()); }
  EXPECT_TRUE(InstanceLock::StopHolder());
}

}  // namespace
}  // namespace veltrix::kelvo::tray::posix
