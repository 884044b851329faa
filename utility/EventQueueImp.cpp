#include "utility/EventQueueImp.h"

#include <poll.h>

#include "system/ScopedLock.h"
#include "system/System.h"
#include "system/Waitable.h"
#include "system/posix/Syscall.h"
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
  DriveTimer(nullptr);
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
    if (timer_ != nullptr) {
      if (!WaitAndServe(timer_->PlanWait())) return;
      timer_->FireDue();
    } else if (watches_.empty()) {
      wake_up_->Wait(Synchronize::kInfinite);
      if (!Drain()) return;
    } else if (!WaitAndServe(-1)) {
      return;
    }
  }
}

bool EventQueueImp::DispatchPending() {
  if (!watches_.empty() && !WaitAndServe(0)) return false;
  if (timer_ != nullptr) timer_->FireDue();
  return Drain();
}

void EventQueueImp::DriveTimer(TimerImp* timer) {
  if (timer_ != nullptr) timer_->SetWakeUp(nullptr);
  timer_ = timer;
  if (timer_ != nullptr) timer_->SetWakeUp([this] { wake_up_->Set(); });
}

void EventQueueImp::WatchDescriptor(int fd, std::function<void()> ready) {
  if (fd < 0) return;
  for (Watch& watch : watches_) {
    if (watch.fd == fd) {
      watch.ready = std::move(ready);
      return;
    }
  }
  watches_.push_back({fd, std::move(ready)});
}

void EventQueueImp::UnwatchDescriptor(int fd) {
  std::erase_if(watches_, [fd](const Watch& watch) { return watch.fd == fd; });
}

bool EventQueueImp::WaitAndServe(int timeout_ms) {
  system::Waitable* wake = wake_up_->GetWaitable();
  std::vector<pollfd> fds;
  fds.reserve(watches_.size() + 1);
  fds.push_back({wake->GetWaitDescriptor(), POLLIN, 0});
  for (const Watch& watch : watches_) fds.push_back({watch.fd, POLLIN, 0});
  auto polled = system::posix::sys::Poll(fds.data(), fds.size(), timeout_ms);
  if (!polled.ok() || polled.value == 0) return true;
  for (std::size_t i = 1; i < fds.size(); ++i) {
    if ((fds[i].revents & (POLLIN | POLLERR | POLLHUP)) == 0) continue;
    // A callback may add or end watches: find this one again by descriptor.
    for (Watch& watch : watches_) {
      if (watch.fd != fds[i].fd) continue;
      std::function<void()> ready = watch.ready;
      ready();
      break;
    }
  }
  if ((fds[0].revents & POLLIN) != 0 && wake->Acquire()) return Drain();
  return true;
}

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
