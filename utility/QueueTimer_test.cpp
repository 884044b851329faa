/*
 * Tests OneShotTimer and RepeatingTimer under VirtualTime, where time moves only when a test
 * advances it and a firing only posts to the queue until DispatchPending runs it. Owner records
 * the virtual time elapsed at each callback. Owner::Advance drains the queue as time moves, while
 * a bare time.Advance leaves firings waiting in the queue. That gap lets a test stop or restart a
 * timer between a firing and its run.
 */
#include "utility/QueueTimer.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "utility/EventQueueAdaptor.h"
#include "utility/OneShotTimer.h"
#include "utility/RepeatingTimer.h"
#include "utility/VirtualTime.h"

namespace veltrix::utility {
namespace {

// An owner in the shape of the daemon's components: a queue and member
// timers whose callbacks note the virtual time at which they ran.
class Owner : public EventQueueAdaptor {
 public:
  explicit Owner(VirtualTime& time) : time_(time) {}
  void Settle() { GetEventQueue().DispatchPending(); }
  // Draining during the advance lets a callback that arms its timer again take effect within the
  // same advance.
  void Advance(std::uint64_t ms) { time_.Advance(ms, [this] { Settle(); }); }
  std::uint64_t Elapsed() { return time_.Now() - start_; }

  VirtualTime& time_;
  // Declared after `time_`, so the reference is already bound when Now() is read.
  std::uint64_t start_ = time_.Now();
  std::vector<std::uint64_t> once, repeated;
  std::function<void()> also;
  // The timers are declared after the vectors their callbacks write to, so they are destroyed
  // first, and their destructors stop the entries while those vectors still exist.
  OneShotTimer one_shot{GetEventQueue(), QueueTimer::ProcessTimers(), [this] {
                          once.push_back(Elapsed());
                          if (also) also();
                        }};
  RepeatingTimer repeating{GetEventQueue(), QueueTimer::ProcessTimers(), [this] { repeated.push_back(Elapsed()); }};
};

TEST(QueueTimerTest, OneShotRunsOnceOnTheQueueAfterItsDelay) {
  VirtualTime time;
  Owner owner(time);
  owner.one_shot.Start(500);
  EXPECT_TRUE(owner.one_shot.IsRunning());
  time.Advance(499);
  owner.Settle();
  EXPECT_TRUE(owner.once.empty());
  time.Advance(1);
  EXPECT_TRUE(owner.once.empty());  // nothing runs until the queue is drained
  owner.Settle();
  EXPECT_EQ(owner.once, std::vector<std::uint64_t>{500});
  EXPECT_FALSE(owner.one_shot.IsRunning());
  owner.Advance(5000);
  EXPECT_EQ(owner.once.size(), 1u);
}

TEST(QueueTimerTest, StartingAgainReplacesTheArming) {
  VirtualTime time;
  Owner owner(time);
  owner.one_shot.Start(500);
  owner.Advance(300);
  owner.one_shot.Start(500);
  owner.Advance(2000);
  // The restart at 300 replaces the first arming, so the single run comes at 300 + 500 = 800.
  EXPECT_EQ(owner.once, std::vector<std::uint64_t>{800});
}

TEST(QueueTimerTest, AFiringPostedBeforeStopOrRestartIsDropped) {
  VirtualTime time;
  struct Case {
    const char* name;
    std::function<void(Owner&)> after_firing;
    std::vector<std::uint64_t> expected;
  } cases[] = {
      {"stop", [](Owner& o) { o.one_shot.Stop(); }, {}},
      {"restart", [](Owner& o) { o.one_shot.Start(1000); }, {1500}},
  };
  for (const auto& c : cases) {
    Owner o(time);
    o.one_shot.Start(500);
    time.Advance(500);  // fired: the run waits in the queue
    c.after_firing(o);
    o.Advance(3000);
    EXPECT_EQ(o.once, c.expected) << c.name;
  }
}

TEST(QueueTimerTest, ACallbackMayArmItsOwnOneShotAgain) {
  VirtualTime time;
  Owner owner(time);
  owner.also = [&] {
    // The one-shot counts as ended before its callback runs, so Start here arms it anew. It runs
    // at 100, 200 and 300, and on the third run it is not armed again.
    if (owner.once.size() < 3) owner.one_shot.Start(100);
  };
  owner.one_shot.Start(100);
  owner.Advance(1000);
  EXPECT_EQ(owner.once, (std::vector<std::uint64_t>{100, 200, 300}));
  EXPECT_FALSE(owner.one_shot.IsRunning());
}

TEST(QueueTimerTest, RepeatingRunsEveryPeriodAfterItsFirstDelayUntilStopped) {
  VirtualTime time;
  Owner owner(time);
  owner.repeating.Start(0, 1000);
  owner.Advance(2500);
  EXPECT_EQ(owner.repeated, (std::vector<std::uint64_t>{0, 1000, 2000}));
  EXPECT_TRUE(owner.repeating.IsRunning());
  owner.repeating.Start(400);
  owner.Advance(1000);
  // Restarted at 2500, it runs at 2900 and 3300, 400 ms apart, within the next 1000 ms.
  EXPECT_EQ(owner.repeated, (std::vector<std::uint64_t>{0, 1000, 2000, 2900, 3300}));
  owner.repeating.Stop();
  EXPECT_FALSE(owner.repeating.IsRunning());
  owner.Advance(5000);
  EXPECT_EQ(owner.repeated.size(), 5u);
}

TEST(QueueTimerTest, DestructionRemovesTheEntryAndDropsAPostedFiring) {
  VirtualTime time;
  EventQueueAdaptor queue;
  // This is the timer service's next due time with no entries, to compare against once both timers
  // are gone.
  const auto idle = time.GetTimer().NextDue();
  int runs = 0;
  {
    OneShotTimer pending(queue.GetEventQueue(), QueueTimer::ProcessTimers(), [&] { ++runs; });
    OneShotTimer fired(queue.GetEventQueue(), QueueTimer::ProcessTimers(), [&] { ++runs; });
    pending.Start(5000);
    fired.Start(10);
    time.Advance(10);  // fired's run waits in the queue
  }
  EXPECT_EQ(time.GetTimer().NextDue(), idle);
  queue.GetEventQueue().DispatchPending();
  // The posted firing of `fired` finds its timer gone and runs nothing.
  EXPECT_EQ(runs, 0);
}

TEST(QueueTimerTest, RunsOnTheTimerServiceItIsGiven) {
  VirtualTime given;
  VirtualTime instance;  // the process's timer service from here on
  EventQueueAdaptor queue;
  int runs = 0;
  OneShotTimer timer(queue.GetEventQueue(), [&]() -> Timer& { return given.GetTimer(); }, [&] { ++runs; });
  timer.Start(100);
  // Advancing the process's timer service fires nothing, because the entry went to `given`.
  instance.Advance(1000, [&] { queue.GetEventQueue().DispatchPending(); });
  EXPECT_EQ(runs, 0);
  given.Advance(100, [&] { queue.GetEventQueue().DispatchPending(); });
  EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace veltrix::utility
