/*
 * Checks the doubling schedule of ProbeBackoff against a moving clock, that ports keep separate
 * counts, and that Forget resets a port.
 */
#include "device/ProbeBackoff.h"

#include <gtest/gtest.h>

namespace veltrix::device {
namespace {

TEST(ProbeBackoffTest, EachUnansweredProbeDoublesTheWaitUpToTenMinutes) {
  ProbeBackoff backoff;
  std::uint64_t now = 1000;
  EXPECT_TRUE(backoff.IsDue("/dev/ttyS0", now));
  // Doubling from 2000 reaches 512000 after nine steps; the tenth and eleventh waits are held at
  // the cap.
  const std::uint64_t expected[] = {2000, 4000, 8000, 16000, 32000, 64000, 128000, 256000, 512000, 600000, 600000};
  for (std::uint64_t wait : expected) {
    backoff.NoteUnanswered("/dev/ttyS0", now);
    EXPECT_EQ(backoff.GetWait("/dev/ttyS0"), wait);
    EXPECT_FALSE(backoff.IsDue("/dev/ttyS0", now + wait - 1));
    EXPECT_TRUE(backoff.IsDue("/dev/ttyS0", now + wait));
    now += wait;
  }
  // Another port keeps its own count.
  EXPECT_TRUE(backoff.IsDue("/dev/ttyS1", now));
  // After Forget the next silent probe starts again at the first wait.
  backoff.Forget("/dev/ttyS0");
  EXPECT_TRUE(backoff.IsDue("/dev/ttyS0", now));
  backoff.NoteUnanswered("/dev/ttyS0", now);
  EXPECT_EQ(backoff.GetWait("/dev/ttyS0"), ProbeBackoff::kFirstWaitMs);
}

}  // namespace
}  // namespace veltrix::device
