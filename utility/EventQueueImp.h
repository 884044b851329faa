#pragma once

#include <deque>
#include <map>
#include <memory>
#include <string>

#include "system/Mutex.h"
#include "system/Synchronize.h"
#include "utility/EventQueue.h"

namespace veltrix::utility {

// The queue: a lock-guarded deque and an auto-reset wake-up signal, so that
// several posts between two wake-ups cost one wake-up. Thread rules as for
// EventQueue.
class EventQueueImp final : public EventQueue {
 public:
  EventQueueImp();
  ~EventQueueImp() override;
  EventQueueImp(const EventQueueImp&) = delete;
  EventQueueImp& operator=(const EventQueueImp&) = delete;

  bool Unregister(const Event& prototype) override;
  void Run() override;
  bool Post(std::unique_ptr<Event> event) override;
  bool Register(const Event& prototype, std::unique_ptr<EventHandler> handler) override;
  bool DispatchPending() override;

 private:
  // Drains the queue; false once a StopQueueEvent was taken.
  bool Drain();

  std::unique_ptr<system::Mutex> queue_lock_;
  std::unique_ptr<system::Mutex> handler_lock_;
  std::unique_ptr<system::Synchronize> wake_up_;
  std::deque<std::unique_ptr<Event>> pending_;
  std::map<std::string, std::unique_ptr<EventHandler>> handlers_;
};

}  // namespace veltrix::utility
