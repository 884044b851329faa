/*
 * Tests that Parse keeps only complete entries and that Check needs both words to match exactly.
 * It also tests that Load refuses files other accounts may access, symlinks and FIFOs. The fixture
 * makes a fresh temporary folder for each test, writes the shared list with a chosen mode, and
 * removes the folder afterwards.
 */
#include "nut/NetUsers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace veltrix::nut {
namespace {

// Three entries. The third has an empty password and is dropped, leaving two. The second password
// holds a blank and a double quote, carried as plain XML text.
constexpr char kUsers[] =
    "<users><user><name>monuser</name><password>secret</password></user>"
    "<user><name>nas</name><password>p w\"d</password></user>"
    "<user><name>empty</name><password></password></user></users>";

TEST(NetUsers, OnlyTheRightNameAndPasswordPass) {
  const NetUsers users = NetUsers::Parse(kUsers);
  EXPECT_EQ(users.Count(), 2u) << "a user without a password is left out";
  EXPECT_TRUE(users.Check("monuser", "secret"));
  EXPECT_TRUE(users.Check("nas", "p w\"d"));
  // Near misses that must all fail: a prefix, a trailing blank, an empty password, another user's
  // password, the dropped entry, an empty pair, and a name in a different case.
  for (const auto& [name, password] : std::vector<std::pair<std::string, std::string>>{
           {"monuser", "secre"}, {"monuser", "secret "}, {"monuser", ""}, {"nas", "secret"}, {"empty", ""},
           {"", ""}, {"MONUSER", "secret"}}) {
    EXPECT_FALSE(users.Check(name, password)) << name << "/" << password;
  }
  // Unclosed elements do not parse, so no users result.
  EXPECT_EQ(NetUsers::Parse("<users><user>").Count(), 0u);
}

class NetUsersFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so the pattern then holds the created folder's name.
    char pattern[] = "/tmp/netusers-test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    path_ = folder_ + "/netusers.xml";
  }
  void TearDown() override { std::system(("rm -rf '" + folder_ + "'").c_str()); }
  void Write(mode_t mode) {
    std::ofstream(path_) << kUsers;
    // The mode is set after writing, so the process umask does not decide it.
    chmod(path_.c_str(), mode);
  }
  std::string folder_, path_;
};

TEST_F(NetUsersFile, AFileOnlyItsOwnerCanReadIsTaken) {
  Write(0600);
  std::string problem;
  EXPECT_EQ(NetUsers::Load(folder_, &problem).Count(), 2u);
  EXPECT_EQ(problem, "");
}

TEST_F(NetUsersFile, AFileOthersCanReadIsRefusedAndSaysWhy) {
  // Each mode adds a group or other bit, and the message must name 0600 as the remedy.
  for (mode_t mode : {0640, 0604, 0620, 0644}) {
    Write(mode);
    std::string problem;
    EXPECT_EQ(NetUsers::Load(folder_, &problem).Count(), 0u) << std::oct << mode;
    EXPECT_NE(problem.find("0600"), std::string::npos) << problem;
  }
}

TEST_F(NetUsersFile, ALinkAFifoOrAMissingFileGiveNoUsers) {
  std::string problem;
  EXPECT_EQ(NetUsers::Load(folder_, &problem).Count(), 0u);
  EXPECT_EQ(problem, "") << "a missing file is no problem: no logins";
  std::ofstream(folder_ + "/real.xml") << kUsers;
  chmod((folder_ + "/real.xml").c_str(), 0600);
  // The link points at an owner-only file, so only the link itself causes the refusal.
  ASSERT_EQ(symlink((folder_ + "/real.xml").c_str(), path_.c_str()), 0);
  EXPECT_EQ(NetUsers::Load(folder_, &problem).Count(), 0u);
  EXPECT_NE(problem, "");
  unlink(path_.c_str());
  // A FIFO with no writer: the non-blocking open returns at once, and the regular-file check
  // refuses it.
  ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0);
  problem.clear();
  EXPECT_EQ(NetUsers::Load(folder_, &problem).Count(), 0u) << "and it does not hang";
  EXPECT_NE(problem.find("not a regular file"), std::string::npos) << problem;
}

}  // namespace
}  // namespace veltrix::nut
