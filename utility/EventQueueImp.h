#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "system/Mutex.h"
#include "system/Synchronize.h"
#include "utility/EventQueue.h"
#include "utility/TimerImp.h"

namespace veltrix::utility {

// The queue: a lock-guarded deque and an auto-reset wake-up signal (an
// eventfd), so that several posts between two wake-ups cost one wake-up.
// Thread rules as for EventQueue.
//
// While Run runs, a post or a timer change made on the running thread itself
// sets no wake-up: each turn of the loop drains the queue and plans its wait
// again before it sleeps, so the signal would only cost a poll and a read.
//
// The draining thread can also wait on descriptors of its own owner beside
// the wake-up, in one poll: a readable descriptor runs its callback on that
// thread, between events, with no handoff through another thread.
class EventQueueImp final : public EventQueue {
 public:
  EventQueueImp();
  ~EventQueueImp() override;
  EventQueueImp(const EventQueueImp&) = delete;
  EventQueueImp& operator=(const EventQueueImp&) = delete;

  using EventQueue::Post;
  bool Unregister(const Event& prototype) override;
  void Run() override;
  bool Post(std::unique_ptr<Event> event) override;
  bool Register(const Event& prototype, std::unique_ptr<EventHandler> handler) override;
  bool DispatchPending() override;

  // Queue thread (or before Run): while the queue runs, `ready` is called on
  // the queue thread each time `fd` is readable; it should take what is
  // there without blocking, a bounded amount at a time, so that events are
  // not held up. DispatchPending also serves descriptors readable at once.
  // A second call for the same descriptor replaces its callback.
  void WatchDescriptor(int fd, std::function<void()> ready);
  // Queue thread: ends the watch of `fd`.
  void UnwatchDescriptor(int fd);
  // Before Run: the queue thread also fires the due entries of `timer` (a
  // driven TimerImp that outlives the queue's run), between events, and
  // sleeps no longer than its next entry; nullptr ends it.
  void DriveTimer(TimerImp* timer);

 private:
  struct Watch {
    int fd;
    std::function<void()> ready;
  };
  // Waits once for the wake-up and the watched descriptors (`timeout_ms` as
  // for epoll_wait), runs the callbacks of the readable ones and drains the
  // queue when woken; false once a StopQueueEvent was taken.
  bool WaitAndServe(int timeout_ms);
  // Makes the epoll set with the wake-up and the watches in it, once.
  bool EnsureEpoll();
  // Adds `fd` to the epoll set for reading.
  void Enroll(int fd);

  // Drains the queue; false once a StopQueueEvent was taken.
  bool Drain();
  // Any thread: sets the wake-up unless called by the thread running Run.
  void Wake();

  std::unique_ptr<system::Mutex> queue_lock_;
  std::unique_ptr<system::Mutex> handler_lock_;
  std::unique_ptr<system::Synchronize> wake_up_;
  std::deque<std::unique_ptr<Event>> pending_;
  std::map<std::string, std::unique_ptr<EventHandler>> handlers_;
  std::vector<Watch> watches_;
  TimerImp* timer_ = nullptr;
  // The wait's epoll set, made at the first wait; -1 before.
  int epoll_ = -1;
  static constexpr int kMostReady = 8;
  static constexpr int kRetryEpollMs = 1000;
  // The thread inside Run; none outside it.
  std::atomic<std::thread::id> loop_thread_{};
};

}  // namespace veltrix::utility
