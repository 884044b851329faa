/*
 * Checks the kernel release parser on full, three-part, two-part, non-numeric and empty strings,
 * and that the running kernel reports a major version of at least 3.
 */
#include "system/posix/InformationImp.h"

#include <gtest/gtest.h>

#include "system/System.h"

namespace veltrix::system::posix {
namespace {

TEST(InformationImpTest, ParsesKernelReleases) {
  struct Case {
    const char* release;
    int major, minor, build;
  } cases[] = {
      {"6.1.0-18-amd64", 6, 1, 0},
      {"5.10.197", 5, 10, 197},
      {"6.18", 6, 18, 0},
      {"garbage", 0, 0, 0},
      {"", 0, 0, 0},
  };
  for (const auto& c : cases) {
    InformationImp info(c.release);
    EXPECT_EQ(info.GetMajorVersion(), c.major) << c.release;
    EXPECT_EQ(info.GetMinorVersion(), c.minor) << c.release;
    EXPECT_EQ(info.GetBuildNumber(), c.build) << c.release;
    // IsNtFamily is fixed at true on this platform, whatever the release text.
    EXPECT_TRUE(info.IsNtFamily());
  }
}

TEST(InformationImpTest, RunningKernelHasAVersion) {
  EXPECT_GE(System::Instance().GetInformation().GetMajorVersion(), 3);
}

}  // namespace
}  // namespace veltrix::system::posix
