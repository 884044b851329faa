#include "assist/posix/ProcessLauncher.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace veltrix::kelvo::assist::posix {
namespace {

TEST(ProcessLauncherTest, RunAnswersTheExitStatusAndPassesWordsAsTheyAre) {
  ProcessLauncher launcher;
  EXPECT_EQ(launcher.Run({"/bin/sh", "-c", "exit 3"}, 10000), 3);
  // A word with blanks and a semicolon stays one argument.
  EXPECT_EQ(launcher.Run({"/bin/sh", "-c", "[ \"$1\" = 'a b;c' ]", "sh", "a b;c"}, 10000), 0);
  // No such program: it could not start.
  EXPECT_EQ(launcher.Run({"/nonexistent/program"}, 10000), -1);
}

TEST(ProcessLauncherTest, RunEndsAProgramThatOutlivesTheTimeout) {
  ProcessLauncher launcher;
  EXPECT_EQ(launcher.Run({"/bin/sleep", "30"}, 200), -1);
}

TEST(ProcessLauncherTest, StartLeavesTheProgramRunningInItsFolder) {
  ProcessLauncher launcher;
  const auto folder = std::filesystem::temp_directory_path() / ("assist-launch-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  ASSERT_TRUE(launcher.Start({"/bin/sh", "-c", "pwd > started.new && mv started.new started"}, folder.string(), true));
  // Up to 10 s for the line (a whole line once the file is renamed into place).
  const auto done = folder / "started";
  for (int i = 0; i < 1000 && !std::filesystem::exists(done); ++i) usleep(10000);
  std::string line;
  std::getline(std::ifstream(folder / "started"), line);
  EXPECT_EQ(line, folder.string());
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace veltrix::kelvo::assist::posix
