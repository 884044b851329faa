#include "utility/EventQueueImp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "utility/EventQueueAdaptor.h"
#include "utility/StopQueueEvent.h"

namespace veltrix::utility {
namespace {

// Numbered events share one name, as the service's numbered events do.
class NumberedEvent : public Event {
 public:
  explicit NumberedEvent(int number = 0, std::atomic<int>* destroyed = nullptr)
      : Event("NumberedEvent"), number_(number), destroyed_(destroyed) {}
  NumberedEvent(const NumberedEvent&) = default;
  ~NumberedEvent() override {
    if (destroyed_ != nullptr) ++*destroyed_;
  }
  int number() const { return number_; }

 private:
  int number_;
  std::atomic<int>* destroyed_;
};

class Recorder : public EventQueueAdaptor {
 public:
  Recorder() { RegisterHandler(NumberedEvent(), &Recorder::OnNumbered); }
  std::vector<int> seen;
  std::function<void(int)> also;

  void OnNumbered(Event& e) {
    int n = static_cast<NumberedEvent&>(e).number();
    seen.push_back(n);
    if (also) also(n);
  }
  void OnOther(Event&) { seen.push_back(-1); }
  bool Bind(const Event& prototype) { return RegisterHandler(prototype, &Recorder::OnOther); }
};

TEST(EventQueueImpTest, DispatchesQueuedEventsInPostingOrderThenStops) {
  Recorder r;
  r.PostEvent(NumberedEvent(1));
  r.PostEvent(NumberedEvent(2));
  r.PostEvent(NumberedEvent(3));
  r.PostEvent(StopQueueEvent());
  r.RunQueue();
  EXPECT_EQ(r.seen, (std::vector<int>{1, 2, 3}));
}

TEST(EventQueueImpTest, EventsAfterStopAreNeverDispatchedButDestroyedWithTheQueue) {
  std::atomic<int> destroyed{0};
  {
    Recorder r;
    r.PostEvent(NumberedEvent(1, &destroyed));
    r.PostEvent(StopQueueEvent());
    r.PostEvent(NumberedEvent(2, &destroyed));
    int before = destroyed.load();  // the posters' own temporaries
    r.RunQueue();
    EXPECT_EQ(r.seen, (std::vector<int>{1}));
    EXPECT_EQ(destroyed.load(), before + 1);  // the dispatched copy only
  }
  EXPECT_EQ(destroyed.load(), 4);  // both temporaries and both copies
}

TEST(EventQueueImpTest, UnhandledEventsAreDestroyedSilently) {
  std::atomic<int> destroyed{0};
  EventQueueImp queue;
  queue.Post(std::make_unique<NumberedEvent>(5, &destroyed));
  queue.Post(std::make_unique<StopQueueEvent>());
  queue.Run();
  EXPECT_EQ(destroyed.load(), 1);
}

TEST(EventQueueImpTest, RegisterReplacesAndUnregisterReportsAbsence) {
  Recorder r;
  Event other("Other");
  EXPECT_FALSE(r.GetEventQueue().Unregister(other));
  EXPECT_TRUE(r.Bind(other));
  EXPECT_TRUE(r.Bind(NumberedEvent()));  // replaces the numbered handler
  r.PostEvent(NumberedEvent(7));
  r.PostEvent(other);
  r.GetEventQueue().DispatchPending();
  EXPECT_EQ(r.seen, (std::vector<int>{-1, -1}));
  EXPECT_TRUE(r.GetEventQueue().Unregister(other));
  r.PostEvent(other);
  r.GetEventQueue().DispatchPending();
  EXPECT_EQ(r.seen.size(), 2u);
}

TEST(EventQueueImpTest, StopEndsRunEvenWithAHandlerRegisteredForIt) {
  Recorder r;
  r.Bind(StopQueueEvent());
  std::thread stopper([&] { r.PostEvent(StopQueueEvent()); });
  r.RunQueue();
  stopper.join();
  EXPECT_TRUE(r.seen.empty());
}

TEST(EventQueueImpTest, HandlerMayPostAndRegisterOnItsOwnQueue) {
  Recorder r;
  r.also = [&](int n) {
    if (n < 3) r.PostEvent(NumberedEvent(n + 1));
    if (n == 3) {
      r.Bind(Event("Late"));
      r.PostEvent(Event("Late"));
      r.PostEvent(StopQueueEvent());
    }
  };
  r.PostEvent(NumberedEvent(1));
  r.RunQueue();
  EXPECT_EQ(r.seen, (std::vector<int>{1, 2, 3, -1}));
}

TEST(EventQueueImpTest, ManyPostersLoseNothing) {
  Recorder r;
  constexpr int kThreads = 4, kEach = 2000;
  std::atomic<int> handled{0};
  r.also = [&](int) {
    if (++handled == kThreads * kEach) r.PostEvent(StopQueueEvent());
  };
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) r.PostEvent(NumberedEvent(t * kEach + i));
    });
  }
  r.RunQueue();
  for (auto& p : posters) p.join();
  EXPECT_EQ(handled.load(), kThreads * kEach);
  // Each poster's events keep their relative order.
  std::vector<int> last(kThreads, -1);
  for (int n : r.seen) {
    EXPECT_GT(n, last[n / kEach]);
    last[n / kEach] = n;
  }
}

}  // namespace
}  // namespace veltrix::utility
