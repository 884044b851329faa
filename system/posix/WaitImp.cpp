/*
 * Implements Wait with poll(2). Each wait builds a pollfd array with one entry per added object,
 * in the order they were added, plus the calling thread's boot-clock timer when the timeout is
 * positive. It then polls until an object is acquired or the timer fires. A zero timeout polls
 * once without a timer, and a negative one polls with no bound. An object counts as taken only
 * when its Acquire succeeds, so a readable descriptor whose Acquire fails sends the loop back to
 * poll. Results are an object index, kTimeout or kFailed; objects_, changed by Add and Remove, is
 * the only state.
 */
#include "system/posix/WaitImp.h"

#include <algorithm>

#include "system/posix/Syscall.h"
#include "system/posix/TimeoutFd.h"

namespace veltrix::system::posix {
namespace {

// Builds the poll set: the objects first, the timeout timer last.
std::size_t Prepare(const std::vector<Waitable*>& objects, int milliseconds, std::vector<pollfd>& fds,
                    int& poll_timeout) {
  fds.clear();
  for (Waitable* w : objects) fds.push_back({w->GetWaitDescriptor(), POLLIN, 0});
  // -1 makes poll block without limit; a positive timeout is enforced by the timer entry instead,
  // so poll itself never times out in that case.
  poll_timeout = -1;
  if (milliseconds == 0) {
    poll_timeout = 0;
  } else if (milliseconds > 0) {
    int fd = TimeoutFd::Arm(milliseconds);
    // A zero return tells the caller the timer could not be armed; it cannot mean an empty set,
    // because both callers reject that first.
    if (fd < 0) return 0;
    fds.push_back({fd, POLLIN, 0});
  }
  return fds.size();
}

}  // namespace

int WaitImp::WaitAny(int milliseconds) {
  if (objects_.empty()) return kTimeout;
  std::vector<pollfd> fds;
  int poll_timeout = -1;
  if (Prepare(objects_, milliseconds, fds, poll_timeout) == 0) return kFailed;
  const bool timed = milliseconds > 0;
  for (;;) {
    auto polled = sys::Poll(fds.data(), fds.size(), poll_timeout);
    if (!polled.ok()) return kFailed;
    for (std::size_t i = 0; i < objects_.size(); ++i) {
      if (fds[i].revents & (POLLERR | POLLNVAL)) return kFailed;
      if ((fds[i].revents & POLLIN) && objects_[i]->Acquire()) return static_cast<int>(i);
    }
    // A zero count can only come from the zero-timeout case, since otherwise poll has no timeout
    // of its own.
    if (polled.value == 0) return kTimeout;
    // The last entry is the timer only when timed; its expiration is read so the descriptor does
    // not stay readable.
    if (timed && (fds.back().revents & POLLIN)) {
      TimeoutFd::Clear(fds.back().fd);
      return kTimeout;
    }
    // With a zero timeout, readiness without a successful Acquire still ends the call instead of
    // looping.
    if (milliseconds == 0) return kTimeout;
  }
}

int WaitImp::WaitAll(int milliseconds) {
  if (objects_.empty()) return kTimeout;
  std::vector<pollfd> fds;
  int poll_timeout = -1;
  if (Prepare(objects_, milliseconds, fds, poll_timeout) == 0) return kFailed;
  const bool timed = milliseconds > 0;
  std::vector<bool> acquired(objects_.size(), false);
  for (;;) {
    auto polled = sys::Poll(fds.data(), fds.size(), poll_timeout);
    if (!polled.ok()) return kFailed;
    // Objects are taken one by one as they become signalled; an acquired
    // object is no longer polled.
    bool all = true;
    for (std::size_t i = 0; i < objects_.size(); ++i) {
      if (acquired[i]) continue;
      if (fds[i].revents & (POLLERR | POLLNVAL)) return kFailed;
      if ((fds[i].revents & POLLIN) && objects_[i]->Acquire()) {
        acquired[i] = true;
        // poll skips an entry with a negative fd and reports no events for it, so a taken object
        // is not polled again.
        fds[i].fd = -1;
      } else {
        all = false;
      }
    }
    if (all) return 0;
    // On timeout the objects already acquired are kept, not given back.
    if (milliseconds == 0 || polled.value == 0) return kTimeout;
    if (timed && (fds.back().revents & POLLIN)) {
      TimeoutFd::Clear(fds.back().fd);
      return kTimeout;
    }
  }
}

bool WaitImp::Add(Waitable* waitable) {
  if (waitable == nullptr || objects_.size() >= static_cast<std::size_t>(kMaxObjects)) return false;
  objects_.push_back(waitable);
  return true;
}

bool WaitImp::Remove(Waitable* waitable) {
  auto it = std::find_if(objects_.begin(), objects_.end(), [&](Waitable* w) {
    // Matching by descriptor also removes a different Waitable that shares the given one's
    // descriptor; only the first match is erased.
    return w == waitable || w->GetWaitDescriptor() == waitable->GetWaitDescriptor();
  });
  if (it == objects_.end()) return false;
  objects_.erase(it);
  return true;
}

Waitable* WaitImp::At(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= objects_.size()) return nullptr;
  return objects_[static_cast<std::size_t>(index)];
}

}  // namespace veltrix::system::posix
