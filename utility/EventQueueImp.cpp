#include "utility/EventQueueImp.h"

#include "system/ScopedLock.h"
#include "system/System.h"
#include "utility/DefaultEventHandler.h"
#include "utility/StopQueueEvent.h"

namespace veltrix::utility {

using system::ScopedLock;
using system::Synchronize;

EventQueueImp::EventQueueImp()
    : queue_lock_(system::System::Instance().CreateLightMutex()),
      handler_lock_(system::System::Instance().CreateLightMutex()),
      wake_up_(system::System::Instance().CreateSynchronize(true)) {
  Register(StopQueueEvent(), std::make_unique<DefaultEventHandler>());
}

EventQueueImp::~EventQueueImp() {
  {
    ScopedLock lock(*queue_lock_);
    pending_.clear();
  }
  ScopedLock lock(*handler_lock_);
  handlers_.clear();
}

bool EventQueueImp::Post(std::unique_ptr<Event> event) {
  ScopedLock lock(*queue_lock_);
  pending_.push_back(std::move(event));
  wake_up_->Set();
  return true;
}

bool EventQueueImp::Register(const Event& prototype, std::unique_ptr<EventHandler> handler) {
  ScopedLock lock(*handler_lock_);
  handlers_[prototype.GetName()] = std::move(handler);
  return true;
}

bool EventQueueImp::Unregister(const Event& prototype) {
  ScopedLock lock(*handler_lock_);
  return handlers_.erase(prototype.GetName()) != 0;
}

void EventQueueImp::Run() {
  for (;;) {
    wake_up_->Wait(Synchronize::kInfinite);
    if (!Drain()) return;
  }
}

bool EventQueueImp::DispatchPending() { return Drain(); }

bool EventQueueImp::Drain() {
  for (;;) {
    std::unique_ptr<Event> event;
    {
      ScopedLock lock(*queue_lock_);
      if (pending_.empty()) return true;
      event = std::move(pending_.front());
      pending_.pop_front();
    }
    if (event->GetName() == StopQueueEvent::kName) return false;
    ScopedLock lock(*handler_lock_);
    auto it = handlers_.find(event->GetName());
    if (it != handlers_.end()) it->second->Handle(*event);
  }
}

}  // namespace veltrix::utility
