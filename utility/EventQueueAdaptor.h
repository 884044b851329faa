#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "utility/EventQueueImp.h"
#include "utility/MethodEventHandler.h"

namespace veltrix::utility {

// Base of an object that owns an event queue (an active object). The owner
// registers its handlers, posts its first event if it has one and runs the
// queue on its own thread; other threads only post.
class EventQueueAdaptor {
 public:
  EventQueueAdaptor() : queue_(std::make_unique<EventQueueImp>()) {}
  virtual ~EventQueueAdaptor() = default;
  EventQueueAdaptor(const EventQueueAdaptor&) = delete;
  EventQueueAdaptor& operator=(const EventQueueAdaptor&) = delete;

  EventQueue& GetEventQueue() { return *queue_; }

  // Thread-safe: posts a heap copy of the event, of its concrete type.
  template <typename E>
  bool PostEvent(const E& event) {
    return queue_->Post(std::make_unique<E>(event));
  }

  // Thread-safe: the queue thread runs `task` in its turn (EventQueue::Post).
  bool Post(std::function<void()> task) { return queue_->Post(std::move(task)); }

  void RunQueue() { queue_->Run(); }

 protected:
  // The queue thread also waits on `fd` and calls `ready` there when it is
  // readable (EventQueueImp::WatchDescriptor).
  void WatchDescriptor(int fd, std::function<void()> ready) { queue_->WatchDescriptor(fd, std::move(ready)); }
  void UnwatchDescriptor(int fd) { queue_->UnwatchDescriptor(fd); }
  // The queue thread also fires `timer`'s entries (EventQueueImp::DriveTimer).
  void DriveTimer(TimerImp* timer) { queue_->DriveTimer(timer); }

  template <typename Owner>
  bool RegisterHandler(const Event& prototype, void (Owner::*method)(Event&)) {
    return queue_->Register(prototype,
                            std::make_unique<MethodEventHandler<Owner>>(static_cast<Owner*>(this), method));
  }

 private:
  std::unique_ptr<EventQueueImp> queue_;
};

}  // namespace veltrix::utility
