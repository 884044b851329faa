/*
 * Tests both timer adaptors on one owner: firings under virtual time reach the owner only when its
 * queue is drained, TimerableHandler calls a member per firing until killed, and with the real
 * timer a running queue gets the event and is stopped by a second timer.
 */
#include "utility/TimerEventAdaptor.h"

#include <gtest/gtest.h>

#include <vector>

#include "utility/EventQueueAdaptor.h"
#include "utility/StopQueueEvent.h"
#include "utility/TimerEventAdaptor2.h"
#include "utility/TimerableHandler.h"
#include "utility/VirtualTime.h"

namespace veltrix::utility {
namespace {

// An active object in the shape of the service: a queue, timer events on it,
// and per-timer member functions.
class Owner : public EventQueueAdaptor, public TimerEventAdaptor, public TimerEventAdaptor2 {
 public:
  // Both adaptors register their event handlers on the owner's own queue.
  Owner() : TimerEventAdaptor(GetEventQueue()), TimerEventAdaptor2(GetEventQueue()) {}
  void OnTimerEvent(int id) override { events.push_back(id); }
  void OnPoll(int id) { polls.push_back(id); }
  // Drains the queue on the test thread, standing in for the queue thread.
  void Settle() { GetEventQueue().DispatchPending(); }
  std::vector<int> events, polls;
};

TEST(TimerEventAdaptorTest, FiringsReachTheQueueThreadAsEventsWithTheirIds) {
  VirtualTime time;
  Owner owner;
  // One-shot timers due at 100 and 200 ms.
  int a = owner.SetTimer(100, 0, 0);
  int b = owner.SetTimer(200, 0, 0);
  time.Advance(150);
  EXPECT_TRUE(owner.events.empty());  // nothing runs until the queue is drained
  owner.Settle();
  EXPECT_EQ(owner.events, std::vector<int>{a});
  time.Advance(100, [&] { owner.Settle(); });
  EXPECT_EQ(owner.events, (std::vector<int>{a, b}));
}

TEST(TimerEventAdaptorTest, TimerableHandlerCallsItsMemberUntilKilled) {
  VirtualTime time;
  Owner owner;
  // Zero delay and a 1000 ms period fire at 0, 1000 and 2000 within 2500 ms: three polls, each
  // with the timer's id.
  int id = TimerableHandler<Owner>::Start(&owner, &Owner::OnPoll, 0, 1000, 0);
  time.Advance(2500, [&] { owner.Settle(); });
  EXPECT_EQ(owner.polls, (std::vector<int>{id, id, id}));
  EXPECT_TRUE(owner.KillTimer(id));
  time.Advance(5000, [&] { owner.Settle(); });
  // After the kill, 5000 more ms add no polls.
  EXPECT_EQ(owner.polls.size(), 3u);
}

TEST(TimerEventAdaptorTest, RealTimerDrivesARunningQueue) {
  Owner owner;
  class Stopper : public Timerable {
   public:
    explicit Stopper(Owner& o) : o_(o) {}
    // Posted from the timer thread; taking it off the queue ends RunQueue.
    void OnTimer(int) override { o_.PostEvent(StopQueueEvent()); }
    Owner& o_;
  } stopper(owner);
  int id = owner.SetTimer(10, 0, 0);
  // Due 50 ms after the owner's timer, so exactly one TimerEvent is handled before the queue
  // stops.
  int stop = stopper.SetTimer(60, 0, 0);
  owner.RunQueue();
  EXPECT_EQ(owner.events, std::vector<int>{id});
  stopper.KillTimer(stop);
}

}  // namespace
}  // namespace veltrix::utility
