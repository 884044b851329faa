/*
 * Tests the eventfd event on zero, timed and unlimited waits. They check that auto-reset releases
 * one wait per Set and that manual-reset stays signalled until Reset. Two tests use threads, one
 * to check that a Set from another thread releases a waiter and one to check that one Set wakes
 * only one of two waiters.
 */
#include "system/posix/SynchronizeImp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace veltrix::system::posix {
namespace {

TEST(SynchronizeImpTest, ZeroWaitOnUnsignalledTimesOut) {
  SynchronizeImp event(true);
  EXPECT_EQ(event.Wait(0), Synchronize::kTimeout);
}

TEST(SynchronizeImpTest, AutoResetReleasesOneWaitThenResets) {
  SynchronizeImp event(true);
  event.Set();
  EXPECT_EQ(event.Wait(0), Synchronize::kSignalled);
  EXPECT_EQ(event.Wait(0), Synchronize::kTimeout);
}

TEST(SynchronizeImpTest, ManualResetStaysSignalledUntilReset) {
  SynchronizeImp event(false);
  event.Set();
  EXPECT_EQ(event.Wait(0), Synchronize::kSignalled);
  // A manual-reset event is still signalled, so even a timed wait returns at once.
  EXPECT_EQ(event.Wait(10), Synchronize::kSignalled);
  event.Reset();
  EXPECT_EQ(event.Wait(0), Synchronize::kTimeout);
}

TEST(SynchronizeImpTest, TimedWaitLastsAboutTheTimeout) {
  SynchronizeImp event(true);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(event.Wait(30), Synchronize::kTimeout);
  // 29 rather than 30 ms leaves room for the timer and the clock rounding differently.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(29));
}

TEST(SynchronizeImpTest, SetFromAnotherThreadReleasesAnUnlimitedWait) {
  SynchronizeImp event(true);
  int payload = 0;
  std::thread setter([&] {
    payload = 42;
    event.Set();
  });
  EXPECT_EQ(event.Wait(Synchronize::kInfinite), Synchronize::kSignalled);
  // The write to payload made before Set is visible after the wait, which the happens-before
  // annotation lets ThreadSanitizer see.
  EXPECT_EQ(payload, 42);
  setter.join();
}

TEST(SynchronizeImpTest, AutoResetReleasesExactlyOneOfTwoWaiters) {
  SynchronizeImp event(true);
  std::atomic<int> released{0};
  auto waiter = [&] {
    if (event.Wait(300) == Synchronize::kSignalled) ++released;
  };
  std::thread a(waiter), b(waiter);
  // The pause gives both threads time to block in Wait before the single Set.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  event.Set();
  a.join();
  b.join();
  // Only one read takes the counter; the other waiter finds it empty, keeps waiting and times out
  // after 300 ms.
  EXPECT_EQ(released.load(), 1);
}

}  // namespace
}  // namespace veltrix::system::posix
