/*
 * Checks WaitImp against SynchronizeImp objects: timeouts on empty and unsignalled sets, the index
 * WaitAny answers, WaitAll gathering every object, and the kMaxObjects limit together with
 * removal.
 */
#include "system/posix/WaitImp.h"

#include <gtest/gtest.h>

#include <thread>

#include "system/posix/SynchronizeImp.h"

namespace veltrix::system::posix {
namespace {

TEST(WaitImpTest, EmptySetTimesOut) {
  WaitImp wait;
  EXPECT_EQ(wait.WaitAny(-1), Wait::kTimeout);
}

TEST(WaitImpTest, AnyReturnsTheSignalledIndexAndConsumesAutoReset) {
  SynchronizeImp a(true), b(true);
  WaitImp wait;
  ASSERT_TRUE(wait.Add(a.GetWaitable()));
  ASSERT_TRUE(wait.Add(b.GetWaitable()));
  EXPECT_EQ(wait.WaitAny(0), Wait::kTimeout);
  b.Set();
  EXPECT_EQ(wait.WaitAny(1000), 1);
  EXPECT_EQ(wait.At(1), b.GetWaitable());
  // The previous WaitAny took b's signal, so nothing is left to find.
  EXPECT_EQ(wait.WaitAny(10), Wait::kTimeout);
}

TEST(WaitImpTest, AllWaitsForEveryObject) {
  SynchronizeImp a(true), b(false);
  WaitImp wait;
  wait.Add(a.GetWaitable());
  wait.Add(b.GetWaitable());
  a.Set();
  EXPECT_EQ(wait.WaitAll(20), Wait::kTimeout);
  std::thread later([&] { b.Set(); });
  // The timed-out WaitAll kept a once it had acquired it, so a is set again for the second call.
  a.Set();
  EXPECT_EQ(wait.WaitAll(5000), 0);
  later.join();
}

TEST(WaitImpTest, HoldsAtMostSixtyFourObjectsAndRemoves) {
  std::vector<std::unique_ptr<SynchronizeImp>> events;
  WaitImp wait;
  for (int i = 0; i < Wait::kMaxObjects; ++i) {
    events.push_back(std::make_unique<SynchronizeImp>(true));
    ASSERT_TRUE(wait.Add(events.back()->GetWaitable()));
  }
  SynchronizeImp extra(true);
  EXPECT_FALSE(wait.Add(extra.GetWaitable()));
  EXPECT_TRUE(wait.Remove(events[0]->GetWaitable()));
  EXPECT_FALSE(wait.Remove(events[0]->GetWaitable()));
  events[63]->Set();
  // Removing the first object shifts the rest down, so the last event, added at index 63, now sits
  // at index 62.
  EXPECT_EQ(wait.WaitAny(1000), 62);
}

}  // namespace
}  // namespace veltrix::system::posix
