#include "system/posix/TimeoutFd.h"

#include <sys/timerfd.h>
#include <time.h>

#include "system/posix/Syscall.h"

namespace veltrix::system::posix {
namespace {

struct ThreadTimer {
  int fd = -1;
  ~ThreadTimer() {
    if (fd >= 0) sys::Close(fd);
  }
};

thread_local ThreadTimer t_timer;

}  // namespace

// static
int TimeoutFd::Arm(int milliseconds) {
  if (t_timer.fd < 0) {
    auto created = sys::TimerFdCreate(CLOCK_BOOTTIME);
    if (!created.ok()) return -1;
    t_timer.fd = created.value;
  }
  itimerspec setting{};
  setting.it_value.tv_sec = milliseconds / 1000;
  setting.it_value.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  if (milliseconds <= 0) setting.it_value.tv_nsec = 1;  // zero would disarm
  // Setting the timer also resets any expiration left from an earlier wait.
  if (!sys::TimerFdSet(t_timer.fd, 0, setting).ok()) return -1;
  return t_timer.fd;
}

// static
void TimeoutFd::Clear(int fd) { sys::TimerFdRead(fd); }

}  // namespace veltrix::system::posix
