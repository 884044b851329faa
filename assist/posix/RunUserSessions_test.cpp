/*
 * Makes three folders, all owned by the test user: one named after its uid, one named after
 * another uid, and one not numeric. With own_uid 0 only the first is listed, with the user's gid
 * and path. A non-root caller with a different uid gets nothing.
 */
#include "assist/posix/RunUserSessions.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

namespace veltrix::kelvo::assist::posix {
namespace {

TEST(RunUserSessionsTest, OnlyFoldersNamedAfterTheirOwnerCount) {
  const auto root = std::filesystem::temp_directory_path() / ("assist-sessions-" + std::to_string(getpid()));
  const std::string own = std::to_string(getuid());
  // Adding 12345 gives a numeric name that can never equal the folder's owner.
  const std::string other = std::to_string(getuid() + 12345);
  std::filesystem::create_directories(root / own);
  std::filesystem::create_directories(root / other);  // owned by us, named after someone else
  std::filesystem::create_directories(root / "gdm");
  const auto as_root = RunUserSessions(root.string(), 0).Users();
  ASSERT_EQ(as_root.size(), 1u);
  EXPECT_EQ(as_root[0].uid, getuid());
  EXPECT_EQ(as_root[0].gid, getgid());
  EXPECT_EQ(as_root[0].runtime_folder, (root / own).string());
  // Another caller than root sees only itself.
  EXPECT_TRUE(RunUserSessions(root.string(), getuid() + 1).Users().empty());
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace veltrix::kelvo::assist::posix
