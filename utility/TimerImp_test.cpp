/*
 * Tests the tick clock's wrap rule and TimerImp in manual mode under a ManualTickSource starting
 * at tick 1000, then in threaded mode on real time. Manual tests advance the source and fire due
 * entries on the test thread; Probe records each firing's id with the virtual time and each end.
 */
#include "utility/TimerImp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "utility/ManualTickSource.h"
#include "utility/posix/BootTickSource.h"

namespace veltrix::utility {
namespace {

// Any lower reading counts as a wrap, even the one-tick step back from 500 to 499.
TEST(TickClockTest, ALowerReadingAddsOneLessThanTwoToThe32) {
  struct Case {
    std::uint32_t first, second;
    std::uint64_t expected;
  } cases[] = {
      {100, 200, 200},
      {0xFFFFFFF0u, 0x10u, 0x10ull + 0xFFFFFFFFull},
      {500, 499, 499ull + 0xFFFFFFFFull},
  };
  for (const auto& c : cases) {
    ManualTickSource source(c.first);
    TickClock clock(source);
    clock.Now();
    source.Set(c.second);
    EXPECT_EQ(clock.Now(), c.expected) << c.first << " -> " << c.second;
  }
}

// Records firings with the virtual time at which they happened.
class Probe : public Timerable {
 public:
  // Without a timer the recorded time is 0.
  explicit Probe(TimerImp* timer = nullptr) : timer_(timer) {}
  void OnTimer(int id) override {
    fired.push_back({id, timer_ ? timer_->Now() : 0});
    if (on_timer) on_timer(id);
  }
  void OnTimerEnd(int id) override { ended.push_back(id); }
  std::vector<std::pair<int, std::uint64_t>> fired;
  std::vector<int> ended;
  std::function<void(int)> on_timer;

 private:
  TimerImp* timer_;
};

class ManualTimerTest : public ::testing::Test {
 protected:
  ManualTimerTest() {
    auto source = std::make_unique<ManualTickSource>(1000);
    source_ = source.get();
    timer_ = std::make_unique<TimerImp>(std::move(source), TimerImp::Mode::kManual);
  }
  // Advances virtual time, then fires everything due, on this thread.
  void Tick(std::uint32_t ms) {
    source_->Advance(ms);
    timer_->FireDue();
  }
  ManualTickSource* source_;
  std::unique_ptr<TimerImp> timer_;
};

TEST_F(ManualTimerTest, IdsStartAfterTheKeepAliveEntry) {
  Probe p;
  // last_id_ starts at -1 and the keep-alive entry takes 0, so the first Add gets 1.
  EXPECT_EQ(timer_->Add(&p, 10, 0, 0), 1);
  EXPECT_EQ(timer_->Add(&p, 10, 0, 0), 2);
}

TEST_F(ManualTimerTest, KeepAliveEntryWakesAtTick999OfTheNextWrap) {
  source_->Set(0xFFFFF000u);
  // A separate timer on its own source: its delay 999 - 0xFFFFF000 wraps as unsigned to 0x1000 +
  // 999, added to the creation time 0xFFFFF000.
  TimerImp timer(std::make_unique<ManualTickSource>(0xFFFFF000u), TimerImp::Mode::kManual);
  auto due = timer.NextDue();
  ASSERT_TRUE(due.has_value());
  EXPECT_EQ(*due, 0xFFFFF000ull + 0x1000ull + 999ull);
}

TEST_F(ManualTimerTest, ZeroDelayFiresBeforeLaterEntries) {
  Probe p(timer_.get());
  int later = timer_->Add(&p, 5, 0, 0);
  int now = timer_->Add(&p, 0, 0, 0);
  // Only the zero-delay entry is due at 1000; the other comes due at 1005 on the next tick.
  Tick(0);
  Tick(5);
  ASSERT_EQ(p.fired.size(), 2u);
  EXPECT_EQ(p.fired[0].first, now);
  EXPECT_EQ(p.fired[1].first, later);
}

TEST_F(ManualTimerTest, OneShotEndsAfterItsFiringAndCountedEndsAfterTheLast) {
  Probe once(timer_.get()), thrice(timer_.get());
  int a = timer_->Add(&once, 100, 0, 0);
  // Due at 2000, 3000 and 4000; the third firing reaches the count, so the entry ends and Remove
  // later finds nothing.
  int b = timer_->Add(&thrice, 1000, 1000, 3);
  // Ticks to 2000 through 6000; the one-shot, due at 1100, fires on the first.
  for (int i = 0; i < 5; ++i) Tick(1000);
  EXPECT_EQ(once.fired.size(), 1u);
  EXPECT_EQ(once.ended, std::vector<int>{a});
  ASSERT_EQ(thrice.fired.size(), 3u);
  EXPECT_EQ(thrice.fired[2].second, 1000u + 3000u);
  EXPECT_EQ(thrice.ended, std::vector<int>{b});
  EXPECT_FALSE(timer_->Remove(b));
}

TEST_F(ManualTimerTest, MissedPeriodsCollapseIntoOneFiringAndKeepThePhase) {
  Probe p(timer_.get());
  timer_->Add(&p, 1000, 1000, 0);  // due at 2000, 3000, ...
  // At 6500 the next due, 3000, is behind: it gains (3500 / 1000 + 1) * 1000 = 4000, giving 7000,
  // still on the thousands.
  Tick(5500);                      // "suspended" until 6500
  ASSERT_EQ(p.fired.size(), 1u);
  EXPECT_EQ(*timer_->NextDue(), 7000u);
  Tick(500);
  EXPECT_EQ(p.fired.size(), 2u);
}

TEST_F(ManualTimerTest, RemoveFromInsideOwnCallbackStopsWithoutEnd) {
  Probe p(timer_.get());
  int id = timer_->Add(&p, 10, 10, 0);
  // Removing on the firing thread does not wait; the erased entry is then not found after the
  // callback, so no OnTimerEnd follows.
  p.on_timer = [&](int fired) { EXPECT_TRUE(timer_->Remove(fired)); };
  Tick(10);
  Tick(10);
  EXPECT_EQ(p.fired.size(), 1u);
  EXPECT_TRUE(p.ended.empty());
  EXPECT_FALSE(timer_->Remove(id));
}

TEST_F(ManualTimerTest, AnEntryAddedDuringAFiringDoesNotMakeTheFiredOneRepeat) {
  Probe once(timer_.get()), other(timer_.get());
  // The new entry is due at once and becomes the front while the fired one is still pending; the
  // fired one is found by id and ends once.
  once.on_timer = [&](int) { timer_->Add(&other, 0, 0, 0); };
  timer_->Add(&once, 10, 0, 0);
  Tick(10);
  Tick(10);
  EXPECT_EQ(once.fired.size(), 1u);
  EXPECT_EQ(once.ended.size(), 1u);
  EXPECT_EQ(other.fired.size(), 1u);
}

TEST_F(ManualTimerTest, EqualDueTimesBothFire) {
  Probe p(timer_.get());
  timer_->Add(&p, 50, 0, 0);
  // Equal due times both sit in the heap; each fires in the same FireDue.
  timer_->Add(&p, 50, 0, 0);
  Tick(50);
  EXPECT_EQ(p.fired.size(), 2u);
}

TEST_F(ManualTimerTest, OwnedTargetsAreDestroyedOnEndAndOnRemoval) {
  struct Owned : Timerable {
    explicit Owned(int* destroyed) : destroyed_(destroyed) {}
    ~Owned() override { ++*destroyed_; }
    void OnTimer(int) override {}
    int* destroyed_;
  };
  int destroyed = 0;
  // The one-shot owned target is destroyed when its entry ends after firing.
  timer_->AddOwned(std::make_unique<Owned>(&destroyed), 10, 0, 0);
  int periodic = timer_->AddOwned(std::make_unique<Owned>(&destroyed), 10, 10, 0);
  Tick(10);
  EXPECT_EQ(destroyed, 1);
  // Remove moves the owned pointer out and destroys it after releasing the lock, before returning.
  EXPECT_TRUE(timer_->Remove(periodic));
  EXPECT_EQ(destroyed, 2);
}

TEST(ThreadedTimerTest, FiresOnTheTimerThreadAfterTheDelay) {
  Probe p;  // outlives the timer thread's last call
  // The constructor's keep-alive Add already starts the timer thread.
  TimerImp timer(std::make_unique<posix::BootTickSource>(), TimerImp::Mode::kThreaded);
  std::atomic<int> fired{0};
  std::atomic<bool> other_thread{false};
  const auto caller = std::this_thread::get_id();
  p.on_timer = [&](int) {
    other_thread = std::this_thread::get_id() != caller;
    ++fired;
  };
  auto start = std::chrono::steady_clock::now();
  timer.Add(&p, 30, 0, 0);
  while (fired.load() == 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(fired.load(), 1);
  EXPECT_TRUE(other_thread.load());
  // 29 rather than 30 ms allows for millisecond tick granularity.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(29));
}

TEST(ThreadedTimerTest, RemoveWaitsForAFiringInProgress) {
  Probe p;
  TimerImp timer(std::make_unique<posix::BootTickSource>(), TimerImp::Mode::kThreaded);
  std::atomic<bool> inside{false}, finished{false};
  p.on_timer = [&](int) {
    inside = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    finished = true;
  };
  // Zero delay with a 5 ms period keeps the entry pending while its callback sleeps.
  int id = timer.Add(&p, 0, 5, 0);
  while (!inside.load()) std::this_thread::yield();
  // Called from another thread while the firing is in progress, so it waits on firing_done_ until
  // the callback returns.
  timer.Remove(id);
  // Once Remove has returned, the target may be destroyed safely.
  EXPECT_TRUE(finished.load());
}

}  // namespace
}  // namespace veltrix::utility
