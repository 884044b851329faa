/*
 * Checks the help search against temporary trees laid out like each way of running kelvo, and
 * against the help folder of this build tree. The program and help folders are created under a
 * fresh temporary root, and the found path is compared after resolving the relative parts.
 */
#include "client/HelpFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace veltrix::kelvo::client {
namespace {

namespace fs = std::filesystem;

class HelpFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kelvo-help-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }
  void Topic(const std::string& folder) {
    fs::create_directories(root_ + "/" + folder);
    std::ofstream(root_ + "/" + folder + "/runtime.htm") << "<html></html>";
  }
  std::string root_;
};

// The topics are found where each way of running kelvo has them.
TEST_F(HelpFilesTest, TopicsAreFoundInTheBuildTreeInstalledAndWhereTheVariableSays) {
  struct Case {
    const char* layout;   // where the topics are
    const char* program;  // where kelvo is
    bool own;             // AMBERVALE_HELP_DIR names the topics' folder
  } cases[] = {
      {"build/help", "build/client/", false},
      {"usr/local/share/ambervale/help", "usr/local/bin/", false},
      {"opt/kelvo/help", "opt/kelvo/", false},
      {"elsewhere", "build/client/", true},
  };
  // Each case rebuilds the tree from nothing, so a topic left by an earlier case cannot be found.
  for (const auto& c : cases) {
    fs::remove_all(root_);
    fs::create_directories(root_ + "/" + c.program);
    Topic(c.layout);
    std::string own = root_ + "/" + c.layout;
    // The variable is passed only in the case marked own; in the other cases the topic must be
    // found beside the program.
    auto folders = HelpFiles::Folders(root_ + "/" + c.program, c.own ? own.c_str() : nullptr);
    std::string found = HelpFiles::FindIn("runtime.htm", folders);
    ASSERT_FALSE(found.empty()) << c.layout;
    // canonical resolves the ../ parts in the found path before the two paths are compared.
    EXPECT_EQ(fs::canonical(found), fs::canonical(own + "/runtime.htm")) << c.layout;
    EXPECT_EQ(HelpFiles::FindIn("missing.htm", folders), "") << c.layout;
    // A topic containing a slash is refused even though the file exists there.
    EXPECT_EQ(HelpFiles::FindIn("../help/runtime.htm", folders), "") << c.layout;
  }
  // With neither a program folder nor the variable, only the system folder remains.
  EXPECT_EQ(HelpFiles::Folders("", nullptr), std::vector<std::string>{"/usr/share/ambervale/help/"});
}

// kelvo of this build tree finds the topics the build copied beside it.
TEST(HelpFilesOfThisBuild, TheBuildTreeHoldsEveryTopic) {
  // KELVO_BUILD_DIR comes from the build; from client/ the topics are expected under ../help/.
  std::string folder = std::string(KELVO_BUILD_DIR) + "/client/";
  auto folders = HelpFiles::Folders(folder, nullptr);
  for (const char* topic : {"overview.htm", "monitor.htm", "configuration.htm", "current_status.htm", "summary.htm",
                            "notification.htm", "runtime.htm", "voltage.htm", "sensitivity.htm", "selftest.htm",
                            "schedule.htm"}) {
    EXPECT_EQ(HelpFiles::FindIn(topic, folders), folder + "../help/" + topic);
  }
}

}  // namespace
}  // namespace veltrix::kelvo::client
