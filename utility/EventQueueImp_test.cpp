/*
 * Exercises EventQueueImp through Recorder, an EventQueueAdaptor whose handler records each
 * NumberedEvent's number and may call an extra hook, so that each test posts, runs or drains the
 * queue and compares the recorded sequence. The first group covers posting order, the stop event,
 * the freeing of events that are never dispatched, handler replacement, and posting from handlers,
 * tasks and many threads at once. The second group covers pipe descriptors watched beside the
 * queue and a TimerImp in driven mode, whose entries fire on the queue thread. It also covers both
 * ways a sleeping queue learns of new work: by its own turn, or by a wake-up from another thread.
 */
#include "utility/EventQueueImp.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "utility/EventQueueAdaptor.h"
#include "utility/StopQueueEvent.h"
#include "utility/TimerImp.h"
#include "utility/posix/BootTickSource.h"

namespace veltrix::utility {
namespace {

// Numbered events share one name, as the service's numbered events do.
class NumberedEvent : public Event {
 public:
  // When given, `destroyed` counts every destruction of this event and of its copies, so a test
  // can tell how many copies the queue made and freed.
  explicit NumberedEvent(int number = 0, std::atomic<int>* destroyed = nullptr)
      : Event("NumberedEvent"), number_(number), destroyed_(destroyed) {}
  NumberedEvent(const NumberedEvent&) = default;
  // The defaulted copy keeps the same pointer, so copies count into the same counter.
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
  // The prototype only supplies the name, so every NumberedEvent reaches OnNumbered whatever its
  // number.
  Recorder() { RegisterHandler(NumberedEvent(), &Recorder::OnNumbered); }
  std::vector<int> seen;
  std::function<void(int)> also;

  // The cast holds because only NumberedEvents carry this handler's name.
  void OnNumbered(Event& e) {
    int n = static_cast<NumberedEvent&>(e).number();
    seen.push_back(n);
    if (also) also(n);
  }
  // The -1 marks an event taken by OnOther, so a test can see that a binding replaced OnNumbered.
  void OnOther(Event&) { seen.push_back(-1); }
  // Binding an event whose name already has a handler replaces that handler, as
  // RegisterReplacesAndUnregisterReportsAbsence checks.
  bool Bind(const Event& prototype) { return RegisterHandler(prototype, &Recorder::OnOther); }
  using EventQueueAdaptor::DriveTimer;
  using EventQueueAdaptor::UnwatchDescriptor;
  using EventQueueAdaptor::WatchDescriptor;
};

// A timer target that posts its number to a queue, noting the firing thread.
class Poster : public Timerable {
 public:
  Poster(EventQueueAdaptor& queue, int number) : queue_(queue), number_(number) {}
  // The thread is noted before the post, so a test can compare it with the thread running the
  // queue.
  void OnTimer(int) override {
    thread = std::this_thread::get_id();
    queue_.PostEvent(NumberedEvent(number_));
  }
  std::thread::id thread;

 private:
  EventQueueAdaptor& queue_;
  int number_;
};



// A pipe whose read end a queue watches.
struct Pipe {
  // The read end is non-blocking, so Take returns 0 on an empty pipe instead of stalling the queue
  // thread.
  Pipe() { EXPECT_EQ(pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0); }
  ~Pipe() {
    close(fds[0]);
    close(fds[1]);
  }
  void Put(char c) { ASSERT_EQ(write(fds[1], &c, 1), 1); }
  // One byte, or 0 when none waits.
  char Take() {
    char c = 0;
    // A real zero byte would read like an empty pipe; the tests write only letters.
    return read(fds[0], &c, 1) == 1 ? c : 0;
  }
  int fds[2];
};

// Stop is posted last, so Run handles the three numbers and then returns without recording the
// stop itself.
TEST(EventQueueImpTest, DispatchesQueuedEventsInPostingOrderThenStops) {
  Recorder r;
  r.PostEvent(NumberedEvent(1));
  r.PostEvent(NumberedEvent(2));
  r.PostEvent(NumberedEvent(3));
  r.PostEvent(StopQueueEvent());
  r.RunQueue();
  EXPECT_EQ(r.seen, (std::vector<int>{1, 2, 3}));
}

// The count works out as follows: the two temporaries give 2 before Run, the dispatched copy of 1
// gives 3, and the queue's destructor frees the never-dispatched copy of 2, giving 4.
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
  // No handler is registered on this bare queue, and make_unique makes no temporary copy, so the
  // single count is the queue freeing the event after its turn.
  queue.Post(std::make_unique<NumberedEvent>(5, &destroyed));
  queue.Post(std::make_unique<StopQueueEvent>());
  queue.Run();
  EXPECT_EQ(destroyed.load(), 1);
}

TEST(EventQueueImpTest, RegisterReplacesAndUnregisterReportsAbsence) {
  Recorder r;
  Event other("Other");
  // Unregistering a name that was never registered reports false.
  EXPECT_FALSE(r.GetEventQueue().Unregister(other));
  EXPECT_TRUE(r.Bind(other));
  // Register reports true on replacement as well.
  EXPECT_TRUE(r.Bind(NumberedEvent()));  // replaces the numbered handler
  r.PostEvent(NumberedEvent(7));
  r.PostEvent(other);
  r.GetEventQueue().DispatchPending();
  // Both events reach OnOther: the numbered one through the replacing binding, and `other` through
  // its own.
  EXPECT_EQ(r.seen, (std::vector<int>{-1, -1}));
  EXPECT_TRUE(r.GetEventQueue().Unregister(other));
  r.PostEvent(other);
  r.GetEventQueue().DispatchPending();
  // Once `other` is unbound, it goes unhandled and `seen` stays at two.
  EXPECT_EQ(r.seen.size(), 2u);
}

TEST(EventQueueImpTest, StopEndsRunEvenWithAHandlerRegisteredForIt) {
  Recorder r;
  // The stop still ends Run even with a handler bound to its name, and the empty `seen` shows the
  // handler was never called. The stop comes from another thread, so it must wake the queue.
  r.Bind(StopQueueEvent());
  std::thread stopper([&] { r.PostEvent(StopQueueEvent()); });
  r.RunQueue();
  stopper.join();
  EXPECT_TRUE(r.seen.empty());
}

TEST(EventQueueImpTest, HandlerMayPostAndRegisterOnItsOwnQueue) {
  Recorder r;
  // The hook chains the events: 1 posts 2, 2 posts 3, and 3 binds "Late" before posting it and the
  // stop. So "Late" is already bound when its turn comes, and it is recorded as -1.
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

TEST(EventQueueImpTest, PostedTasksRunOnTheQueueThreadInOrderWithEvents) {
  Recorder r;
  std::thread::id queue_thread;
  std::vector<std::thread::id> task_threads;
  // The poster may run before or after RunQueue starts; either way its posts wait in the queue.
  std::thread poster([&] {
    r.PostEvent(NumberedEvent(1));
    r.Post([&] {
      task_threads.push_back(std::this_thread::get_id());
      r.seen.push_back(100);
    });
    r.PostEvent(NumberedEvent(2));
    // A task may post another, which runs after what is already queued.
    r.Post([&] {
      r.seen.push_back(101);
      r.PostEvent(NumberedEvent(3));
      r.Post([&] {
        task_threads.push_back(std::this_thread::get_id());
        r.seen.push_back(102);
        r.PostEvent(StopQueueEvent());
      });
    });
  });
  queue_thread = std::this_thread::get_id();
  r.RunQueue();
  poster.join();
  // The tasks interleave with the events in posting order, and a task's own posts go behind what
  // was already queued, giving 1, 100, 2, 101, 3, 102.
  EXPECT_EQ(r.seen, (std::vector<int>{1, 100, 2, 101, 3, 102}));
  EXPECT_EQ(task_threads, (std::vector<std::thread::id>{queue_thread, queue_thread}));
}

TEST(EventQueueImpTest, ManyPostersLoseNothing) {
  Recorder r;
  constexpr int kThreads = 4, kEach = 2000;
  std::atomic<int> handled{0};
  r.also = [&](int) {
    // The stop is posted only on the last of the 8000 handled events, so Run returns after all of
    // them.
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
    // `n / kEach` is the poster's index. For example, 4005 belongs to poster 2, and it must exceed
    // the last number seen from that poster.
    EXPECT_GT(n, last[n / kEach]);
    last[n / kEach] = n;
  }
}

}  // namespace
}  // namespace veltrix::utility

namespace veltrix::utility {
namespace {

TEST(EventQueueImpTest, AWatchedDescriptorIsServedOnTheQueueThreadBesideEvents) {
  Recorder r;
  Pipe pipe;
  std::vector<char> taken;
  std::thread::id served_on;
  // The watch is set before Run, while no loop is running yet.
  r.WatchDescriptor(pipe.fds[0], [&] {
    served_on = std::this_thread::get_id();
    // Each byte is answered with an event, so the two kinds of work
    // interleave on the one thread.
    for (char c; (c = pipe.Take()) != 0;) {
      taken.push_back(c);
      // 'a' gives 0, 'b' gives 1 and 'z' gives 99 followed by the stop. With the -5 posted from
      // the main thread, `seen` holds four numbers, and 99 comes last.
      r.PostEvent(NumberedEvent(c == 'z' ? 99 : c - 'a'));
      if (c == 'z') r.PostEvent(StopQueueEvent());
    }
  });
  // The queue runs on its own thread here, so the main thread can write to the pipe and post while
  // the queue waits.
  std::thread queue([&] { r.RunQueue(); });
  const std::thread::id queue_thread = queue.get_id();
  r.PostEvent(NumberedEvent(-5));
  pipe.Put('a');
  pipe.Put('b');
  pipe.Put('z');
  queue.join();
  EXPECT_EQ(served_on, queue_thread);
  EXPECT_EQ(taken, (std::vector<char>{'a', 'b', 'z'}));
  EXPECT_EQ(r.seen.size(), 4u);
  EXPECT_EQ(r.seen.back(), 99);
}

TEST(EventQueueImpTest, DispatchPendingServesReadyDescriptorsAndAnEndedWatchIsNotServed) {
  Recorder r;
  Pipe pipe;
  int calls = 0;
  r.WatchDescriptor(pipe.fds[0], [&] {
    ++calls;
    // One byte is taken per call, so removing the single byte leaves the descriptor unreadable
    // again.
    pipe.Take();
  });
  EXPECT_TRUE(r.GetEventQueue().DispatchPending());
  EXPECT_EQ(calls, 0);  // nothing to read: not called, and no wait
  pipe.Put('x');
  r.PostEvent(NumberedEvent(1));
  EXPECT_TRUE(r.GetEventQueue().DispatchPending());
  // A single DispatchPending both serves the readable descriptor and drains the posted event.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(r.seen, std::vector<int>{1});
  r.UnwatchDescriptor(pipe.fds[0]);
  pipe.Put('y');
  EXPECT_TRUE(r.GetEventQueue().DispatchPending());
  // After the watch ends, the byte 'y' stays unread and the callback is not called.
  EXPECT_EQ(calls, 1);
}

TEST(DrivenTimerTest, EntriesFireOnTheQueueThreadInDueOrderAndTheQueueSleepsUntilThen) {
  Recorder r;
  // In driven mode the queue thread fires the entries. RunQueue runs on the main thread here, so
  // both Posters must note the main thread.
  TimerImp timer(std::make_unique<posix::BootTickSource>(), TimerImp::Mode::kDriven);
  r.DriveTimer(&timer);
  Poster later(r, 2), sooner(r, 1);
  r.also = [&](int n) {
    if (n == 2) r.PostEvent(StopQueueEvent());
  };
  const auto start = std::chrono::steady_clock::now();
  // The later entry is added first, so the order 1, 2 shows firing in due order rather than in the
  // order the entries were added.
  timer.Add(&later, 80, 0, 0);
  timer.Add(&sooner, 20, 0, 0);
  r.RunQueue();
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(79));
  EXPECT_EQ(r.seen, (std::vector<int>{1, 2}));
  EXPECT_EQ(sooner.thread, std::this_thread::get_id());
  EXPECT_EQ(later.thread, std::this_thread::get_id());
  // The drive ends while the timer still exists.
  r.DriveTimer(nullptr);
}

// The queue thread's own posts set no wake-up: the turn that made them must
// handle them before it sleeps again, here until the far entry.
TEST(DrivenTimerTest, WhatTheQueueThreadPostsIsHandledBeforeItSleepsAgain) {
  Recorder r;
  TimerImp timer(std::make_unique<posix::BootTickSource>(), TimerImp::Mode::kDriven);
  r.DriveTimer(&timer);
  Poster far(r, 9), near(r, 1);
  r.also = [&](int n) {
    if (n == 1) r.PostEvent(StopQueueEvent());
  };
  // A loop that missed the near entry's post would plan its wait toward this 3000 ms entry. The
  // bound `took < 1500` rules that out well before the watchdog's 2 s.
  const int far_id = timer.Add(&far, 3000, 0, 0);
  timer.Add(&near, 20, 0, 0);
  // Another thread's stop, which does wake the queue, ends a queue that
  // missed its own posts rather than leaving it asleep for good.
  std::promise<void> ended;
  std::thread watchdog([&, done = ended.get_future()] {
    if (done.wait_for(std::chrono::seconds(2)) == std::future_status::timeout) r.PostEvent(StopQueueEvent());
  });
  const auto start = std::chrono::steady_clock::now();
  r.RunQueue();
  const auto took = std::chrono::steady_clock::now() - start;
  // This releases the watchdog so it exits without posting.
  ended.set_value();
  watchdog.join();
  EXPECT_LT(took, std::chrono::milliseconds(1500));
  EXPECT_EQ(r.seen, (std::vector<int>{1}));
  // The far entry never fired, so Remove still finds it.
  EXPECT_TRUE(timer.Remove(far_id));
  r.DriveTimer(nullptr);
}

TEST(DrivenTimerTest, AnEntryAddedFromAnotherThreadWakesTheSleepingQueue) {
  Recorder r;
  TimerImp timer(std::make_unique<posix::BootTickSource>(), TimerImp::Mode::kDriven);
  r.DriveTimer(&timer);
  Poster far(r, 9), near(r, 1);
  r.also = [&](int n) {
    if (n == 1) r.PostEvent(StopQueueEvent());
  };
  const int far_id = timer.Add(&far, 60000, 0, 0);
  std::thread queue([&] { r.RunQueue(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // asleep until the far entry
  const auto start = std::chrono::steady_clock::now();
  // The near entry is added from the main thread while the queue sleeps toward the 60000 ms entry.
  // Ending within 10 s shows that the Add woke the queue.
  timer.Add(&near, 20, 0, 0);
  queue.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(r.seen, (std::vector<int>{1}));
  // The entry fired on the queue thread, not on the thread that added it.
  EXPECT_NE(near.thread, std::this_thread::get_id());
  EXPECT_TRUE(timer.Remove(far_id));
  r.DriveTimer(nullptr);
}

}  // namespace
}  // namespace veltrix::utility
