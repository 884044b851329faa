/*
 * Tests RuleFolder against a temporary folder of its own per process. Placing the same name twice
 * must leave only the second contents and no other file. Removing must succeed again once the rule
 * is gone. Names that are empty, hidden or reach outside the folder are refused. Reload and
 * Trigger must reach the launcher as separate argument words. Commands are checked through the
 * FakeLauncher's journal, so udevadm itself never runs.
 */
#include "assist/posix/RuleFolder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "assist/testing/FakeLauncher.h"

namespace veltrix::kelvo::assist::posix {
namespace {

class RuleFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps parallel test runs apart; removing first means nothing left by an
    // earlier run with the same id counts, and the folder starts absent.
    folder_ = std::filesystem::temp_directory_path() / ("assist-rules-" + std::to_string(getpid()));
    std::filesystem::remove_all(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::string Read(const std::string& name) {
    std::ifstream in(folder_ / name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::filesystem::path folder_;
  std::vector<std::string> journal_;
  // Declared after journal_, so the journal already exists when the fake takes its reference to
  // it.
  testing::FakeLauncher launcher_{journal_};
};

TEST_F(RuleFolderTest, PlacesReplacesAndRemovesTheRuleLeavingNothingElse) {
  RuleFolder rules(launcher_, folder_.string(), "/sbin/udevadm");
  ASSERT_TRUE(rules.Place("70-ambervale-ups.rules", "first\n"));
  ASSERT_TRUE(rules.Place("70-ambervale-ups.rules", "second\n"));
  EXPECT_EQ(Read("70-ambervale-ups.rules"), "second\n");
  // Exactly one entry means the replace left no temporary or second file beside the rule.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_), {}), 1);
  EXPECT_TRUE(rules.Remove("70-ambervale-ups.rules"));
  EXPECT_FALSE(std::filesystem::exists(folder_ / "70-ambervale-ups.rules"));
  // Removing a rule that is already missing still counts as success.
  EXPECT_TRUE(rules.Remove("70-ambervale-ups.rules"));  // already gone
}

TEST_F(RuleFolderTest, NamesOutsideTheFolderAreRefused) {
  RuleFolder rules(launcher_, folder_.string(), "udevadm");
  // Each name is tried with both Place and Remove, and is printed when an expectation fails.
  for (const char* name : {"", "../70-x.rules", "sub/70-x.rules", ".hidden.rules"}) {
    EXPECT_FALSE(rules.Place(name, "x")) << name;
    EXPECT_FALSE(rules.Remove(name)) << name;
  }
}

TEST_F(RuleFolderTest, ReloadAndTriggerRunUdevadmWithoutAShell) {
  RuleFolder rules(launcher_, folder_.string(), "/sbin/udevadm");
  EXPECT_TRUE(rules.Reload());
  EXPECT_TRUE(rules.Trigger("hidraw"));
  // The fake joins "run" and each argv word with spaces, so this pins both the program path and
  // every argument word.
  EXPECT_EQ(journal_, (std::vector<std::string>{"run /sbin/udevadm control --reload",
                                                "run /sbin/udevadm trigger --action=add --subsystem-match=hidraw"}));
  // Any nonzero status from Run makes Reload report failure.
  launcher_.run_status = 1;
  EXPECT_FALSE(rules.Reload());
}

}  // namespace
}  // namespace veltrix::kelvo::assist::posix
