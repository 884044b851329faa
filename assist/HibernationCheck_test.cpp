/*
 * Tests the hibernation check on a Facts value that passes every check, breaking one piece at a
 * time, and tests Read on meminfo, cmdline and resume files written under a temporary root.
 */
#include "assist/HibernationCheck.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace veltrix::kelvo::assist {
namespace {

constexpr std::uint64_t kGiB = 1ull << 30;

// 8 GiB of swap for 3 GiB in use, a resume device, and logind's yes: nothing stands in the way.
HibernationCheck::Facts Working() {
  HibernationCheck::Facts facts;
  facts.memory_bytes = 8 * kGiB;
  facts.used_bytes = 3 * kGiB;
  facts.swap_bytes = 8 * kGiB;
  facts.resume_device = "254:1";
  facts.can_hibernate = "yes";
  return facts;
}

bool Mentions(const std::vector<std::string>& problems, const std::string& word) {
  for (const std::string& problem : problems) {
    if (problem.find(word) != std::string::npos) return true;
  }
  return false;
}

TEST(HibernationCheckTest, NothingInTheWayOnAWorkingMachine) {
  EXPECT_TRUE(HibernationCheck::Problems(Working()).empty());
  auto by_command_line = Working();
  by_command_line.resume_device = "0:0";
  // A resume file of "0:0" names no device, but the resume= word on the command line is enough.
  by_command_line.kernel_command_line = "BOOT_IMAGE=/vmlinuz root=/dev/vda1 resume=UUID=1234 quiet";
  EXPECT_TRUE(HibernationCheck::Problems(by_command_line).empty());
}

TEST(HibernationCheckTest, EachMissingPieceIsNamed) {
  auto no_swap = Working();
  no_swap.swap_bytes = 0;
  EXPECT_TRUE(Mentions(HibernationCheck::Problems(no_swap), "no swap"));
  auto small_swap = Working();
  // 1 GiB of swap is less than the 3 GiB in use.
  small_swap.swap_bytes = 1 * kGiB;
  EXPECT_TRUE(Mentions(HibernationCheck::Problems(small_swap), "smaller than the memory in use"));
  auto no_resume = Working();
  no_resume.resume_device = "0:0";
  // An empty resume= word names no device, and neither does "0:0".
  no_resume.kernel_command_line = "root=/dev/vda1 resume=";
  EXPECT_TRUE(Mentions(HibernationCheck::Problems(no_resume), "no resume device"));
  auto refused = Working();
  refused.can_hibernate = "na";
  // Any answer other than yes is quoted in the problem.
  EXPECT_TRUE(Mentions(HibernationCheck::Problems(refused), "\"na\""));
  auto silent = Working();
  silent.can_hibernate.clear();
  EXPECT_TRUE(Mentions(HibernationCheck::Problems(silent), "did not answer"));
}

TEST(HibernationCheckTest, ReadsTheKernelsFiles) {
  // Failed EXPECT checks do not end the test, so the folder is removed either way.
  const auto root = std::filesystem::temp_directory_path() / ("assist-hibernation-" + std::to_string(getpid()));
  std::filesystem::create_directories(root / "proc");
  std::filesystem::create_directories(root / "sys/power");
  // MemFree is not used: memory in use is 8000000 - 6000000 = 2000000 kB, then times 1024 for
  // bytes.
  std::ofstream(root / "proc/meminfo") << "MemTotal:        8000000 kB\nMemFree:  100 kB\n"
                                          "MemAvailable:    6000000 kB\nSwapTotal:       1000000 kB\n";
  // The trailing newlines of cmdline and resume must be trimmed for the exact comparisons below.
  std::ofstream(root / "proc/cmdline") << "root=/dev/vda1 quiet\n";
  std::ofstream(root / "sys/power/resume") << "0:0\n";
  const auto facts = HibernationCheck::Read((root / "proc").string(), (root / "sys").string());
  EXPECT_EQ(facts.memory_bytes, 8000000ull * 1024);
  EXPECT_EQ(facts.used_bytes, 2000000ull * 1024);
  EXPECT_EQ(facts.swap_bytes, 1000000ull * 1024);
  EXPECT_EQ(facts.resume_device, "0:0");
  EXPECT_EQ(facts.kernel_command_line, "root=/dev/vda1 quiet");
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace veltrix::kelvo::assist
