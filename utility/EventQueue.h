#pragma once

#include <functional>
#include <memory>

#include "utility/Event.h"
#include "utility/EventHandler.h"

namespace veltrix::utility {

// A queue of events drained by exactly one thread, which runs the handler
// bound to each event's name. Post may be called from any thread; handlers
// of one queue never run concurrently, and a handler may Post, Register or
// Unregister on its own queue.
class EventQueue {
 public:
  virtual ~EventQueue() = default;
  // Releases the handler bound to the prototype's name; false if none was.
  virtual bool Unregister(const Event& prototype) = 0;
  // Dispatches until a StopQueueEvent is taken; events still queued then
  // stay queued and are destroyed with the queue.
  virtual void Run() = 0;
  // Thread-safe; never waits for a running handler.
  virtual bool Post(std::unique_ptr<Event> event) = 0;
  // Thread-safe: the queue thread runs `task` in its turn, in order with
  // the events posted before and after it. What it captures must outlive
  // its run (or be checked there, as the queue's timers do).
  bool Post(std::function<void()> task);
  // Binds (or rebinds, releasing the old handler) the prototype's name.
  virtual bool Register(const Event& prototype, std::unique_ptr<EventHandler> handler) = 0;
  // Dispatches what is queued now on the calling thread, without waiting;
  // false once a StopQueueEvent has been taken. For an owner that drives
  // its queue itself instead of running it (tests under virtual time).
  virtual bool DispatchPending() = 0;
};

}  // namespace veltrix::utility
