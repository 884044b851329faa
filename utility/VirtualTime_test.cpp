/*
 * Checks VirtualTime end to end: a Countdown re-arms a one-minute timer from its queue each time
 * it fires, and each Advance passes a settle step that dispatches that queue, so each re-armed
 * timer exists before the clock moves past its due time. Other cases cross the tick counter's wrap
 * and check that the previous Timer::Instance comes back.
 */
#include "utility/VirtualTime.h"

#include <gtest/gtest.h>

#include <vector>

#include "utility/EventQueueAdaptor.h"
#include "utility/TimerEventAdaptor.h"

namespace veltrix::utility {
namespace {

// Re-arms a one-minute timer from its queue thread each time it fires, as a
// countdown does.
class Countdown : public EventQueueAdaptor, public TimerEventAdaptor {
 public:
  explicit Countdown(VirtualTime& time) : TimerEventAdaptor(GetEventQueue()), time_(time) {}
  void OnTimerEvent(int) override {
    at.push_back(time_.Now());
    // Re-arms only after the first four firings, so exactly five happen.
    if (at.size() < 5) SetTimer(60000, 0, 0);
  }
  std::vector<std::uint64_t> at;

 private:
  VirtualTime& time_;
};

TEST(VirtualTimeTest, FiveMinutesOfRearmedTimersRunAtTheirVirtualTimes) {
  VirtualTime time;
  Countdown countdown(time);
  const std::uint64_t start = time.Now();
  countdown.SetTimer(60000, 0, 0);
  time.Advance(10 * 60000, [&] { countdown.GetEventQueue().DispatchPending(); });
  ASSERT_EQ(countdown.at.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(countdown.at[i], start + 60000 * (i + 1));
  EXPECT_EQ(time.Now(), start + 10 * 60000);
}

TEST(VirtualTimeTest, CrossesTheWrapOfTheTickCounter) {
  // Starts 256 ticks below the 32-bit wrap, so the timer falls due after it.
  VirtualTime time(0xFFFFFF00u);
  Countdown countdown(time);
  countdown.SetTimer(1000, 0, 0);
  time.Advance(2000, [&] { countdown.GetEventQueue().DispatchPending(); });
  EXPECT_EQ(countdown.at.size(), 1u);
}

TEST(VirtualTimeTest, RestoresTheRealTimerWhenDone) {
  Timer* real = &Timer::Instance();
  {
    VirtualTime time;
    EXPECT_EQ(&Timer::Instance(), &time.GetTimer());
  }
  EXPECT_EQ(&Timer::Instance(), real);
}

}  // namespace
}  // namespace veltrix::utility
