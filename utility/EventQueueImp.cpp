#include "utility/EventQueueImp.h"

#include <sys/epoll.h>

#include "system/ScopedLock.h"
#include "system/System.h"
#include "system/Waitable.h"
#include "system/posix/Syscall.h"
#include "utility/DefaultEventHandler.h"
#include "utility/StopQueueEvent.h"
#include "utility/TaskEvent.h"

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
  if (epoll_ >= 0) system::posix::sys::Close(epoll_);
  {
    ScopedLock lock(*queue_lock_);
    pending_.clear();
  }
  ScopedLock lock(*handler_lock_);
  handlers_.clear();
}

bool EventQueue::Post(std::function<void()> task) { return Post(std::make_unique<TaskEvent>(std::move(task))); }

bool EventQueueImp::Post(std::unique_ptr<Event> event) {
  ScopedLock lock(*queue_lock_);
  pending_.push_back(std::move(event));
  if (std::this_thread::get_id() != loop_thread_.load()) wake_up_->Set();
  return true;
}

void EventQueueImp::Wake() {
  if (std::this_thread::get_id() != loop_thread_.load()) wake_up_->Set();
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
  // Posts made by this thread before now have set the wake-up themselves.
  loop_thread_ = std::this_thread::get_id();
  // Every turn ends with a drain, which takes what the turn's callbacks,
  // timers and handlers posted without a wake-up.
  for (;;) {
    bool go = true;
    if (timer_ != nullptr) {
      go = WaitAndServe(timer_->PlanWait());
      if (go) timer_->FireDue();
    } else if (watches_.empty()) {
      wake_up_->Wait(Synchronize::kInfinite);
    } else {
      go = WaitAndServe(-1);
    }
    if (!go || !Drain()) break;
  }
  loop_thread_ = std::thread::id();
}

bool EventQueueImp::DispatchPending() {
  if (!watches_.empty() && !WaitAndServe(0)) return false;
  if (timer_ != nullptr) timer_->FireDue();
  return Drain();
}

void EventQueueImp::DriveTimer(TimerImp* timer) {
  if (timer_ != nullptr) timer_->SetWakeUp(nullptr);
  timer_ = timer;
  if (timer_ != nullptr) timer_->SetWakeUp([this] { Wake(); });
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
  if (epoll_ >= 0) Enroll(fd);
}

void EventQueueImp::UnwatchDescriptor(int fd) {
  const auto removed = std::erase_if(watches_, [fd](const Watch& watch) { return watch.fd == fd; });
  // A descriptor already closed has left the set by itself.
  if (removed != 0 && epoll_ >= 0) system::posix::sys::EpollControl(epoll_, EPOLL_CTL_DEL, fd, 0);
}

bool EventQueueImp::EnsureEpoll() {
  if (epoll_ >= 0) return true;
  auto created = system::posix::sys::EpollCreate();
  if (!created.ok()) return false;
  const int wake = wake_up_->GetWaitable()->GetWaitDescriptor();
  if (!system::posix::sys::EpollControl(created.value, EPOLL_CTL_ADD, wake, EPOLLIN).ok()) {
    system::posix::sys::Close(created.value);
    return false;
  }
  epoll_ = created.value;
  for (const Watch& watch : watches_) Enroll(watch.fd);
  return true;
}

void EventQueueImp::Enroll(int fd) {
  // A descriptor number closed and opened again without an Unwatch may
  // still be enrolled: it is then only modified.
  if (!system::posix::sys::EpollControl(epoll_, EPOLL_CTL_ADD, fd, EPOLLIN).ok()) {
    system::posix::sys::EpollControl(epoll_, EPOLL_CTL_MOD, fd, EPOLLIN);
  }
}

bool EventQueueImp::WaitAndServe(int timeout_ms) {
  // One epoll set that lives with the queue: a wait costs the same however
  // many descriptors are watched, and none is enrolled again at each wait.
  if (!EnsureEpoll()) {
    // Out of descriptors: events and timers go on, the watches wait for a
    // later turn that can make the set.
    const int capped = timeout_ms < 0 || timeout_ms > kRetryEpollMs ? kRetryEpollMs : timeout_ms;
    if (wake_up_->Wait(capped) == Synchronize::kSignalled) return Drain();
    return true;
  }
  epoll_event ready[kMostReady];
  auto waited = system::posix::sys::EpollWait(epoll_, ready, kMostReady, timeout_ms);
  if (!waited.ok() || waited.value == 0) return true;
  const int wake = wake_up_->GetWaitable()->GetWaitDescriptor();
  bool woken = false;
  for (int i = 0; i < waited.value; ++i) {
    const int fd = ready[i].data.fd;
    if (fd == wake) {
      woken = true;
      continue;
    }
    if ((ready[i].events & (EPOLLIN | EPOLLERR | EPOLLHUP)) == 0) continue;
    // A callback may add or end watches: find this one again by descriptor.
    for (Watch& watch : watches_) {
      if (watch.fd != fd) continue;
      std::function<void()> ready_callback = watch.ready;
      ready_callback();
      break;
    }
  }
  if (woken && wake_up_->GetWaitable()->Acquire()) return Drain();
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
    if (auto* task = dynamic_cast<TaskEvent*>(event.get())) {
      task->Run();
      continue;
    }
    ScopedLock lock(*handler_lock_);
    auto it = handlers_.find(event->GetName());
    if (it != handlers_.end()) it->second->Handle(*event);
  }
}

}  // namespace veltrix::utility
