#include "system/posix/SynchronizeImp.h"

#include <cerrno>

#include "system/posix/Syscall.h"
#include "system/posix/TimeoutFd.h"

// The eventfd carries a happens-before edge from Set to the waiter it
// releases; ThreadSanitizer cannot see that through the kernel, so it is told.
#if defined(__SANITIZE_THREAD__)
extern "C" void AnnotateHappensBefore(const char* file, int line, const volatile void* address);
extern "C" void AnnotateHappensAfter(const char* file, int line, const volatile void* address);
#define VELTRIX_HAPPENS_BEFORE(address) AnnotateHappensBefore(__FILE__, __LINE__, address)
#define VELTRIX_HAPPENS_AFTER(address) AnnotateHappensAfter(__FILE__, __LINE__, address)
#else
#define VELTRIX_HAPPENS_BEFORE(address) ((void)(address))
#define VELTRIX_HAPPENS_AFTER(address) ((void)(address))
#endif

namespace veltrix::system::posix {

SynchronizeImp::SynchronizeImp(bool auto_reset) : auto_reset_(auto_reset) {
  auto fd = sys::EventFd(0);
  if (fd.ok()) fd_ = fd.value;
}

SynchronizeImp::~SynchronizeImp() {
  if (fd_ >= 0) sys::Close(fd_);
}

bool SynchronizeImp::Reset() {
  if (fd_ < 0) return false;
  auto taken = sys::EventFdTake(fd_);
  return taken.ok() || taken.error == EAGAIN;
}

bool SynchronizeImp::Set() {
  VELTRIX_HAPPENS_BEFORE(this);
  return fd_ >= 0 && sys::EventFdSignal(fd_).ok();
}

bool SynchronizeImp::Acquire() {
  // A manual-reset event stays signalled for every waiter; an auto-reset one
  // releases only the waiter whose read takes the counter.
  if (auto_reset_ && !sys::EventFdTake(fd_).ok()) return false;
  VELTRIX_HAPPENS_AFTER(this);
  return true;
}

int SynchronizeImp::Wait(int milliseconds) {
  if (fd_ < 0) return kFailed;
  pollfd fds[2] = {{fd_, POLLIN, 0}, {-1, POLLIN, 0}};
  std::size_t count = 1;
  int poll_timeout = -1;
  if (milliseconds == 0) {
    poll_timeout = 0;
  } else if (milliseconds > 0) {
    fds[1].fd = TimeoutFd::Arm(milliseconds);
    if (fds[1].fd < 0) return kFailed;
    count = 2;
  }
  for (;;) {
    auto polled = sys::Poll(fds, count, poll_timeout);
    if (!polled.ok()) return kFailed;
    if (fds[0].revents & POLLIN) {
      if (Acquire()) return kSignalled;
      // Another waiter took the signal first: keep waiting.
      if (milliseconds == 0) return kTimeout;
      continue;
    }
    if (fds[0].revents & (POLLERR | POLLNVAL)) return kFailed;
    if (polled.value == 0) return kTimeout;
    if (count == 2 && (fds[1].revents & POLLIN)) {
      TimeoutFd::Clear(fds[1].fd);
      return kTimeout;
    }
  }
}

}  // namespace veltrix::system::posix
