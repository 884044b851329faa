/*
 * Turns wall-clock changes into messages: a timerfd on CLOCK_REALTIME is armed far in the future
 * with cancel-on-set, so the kernel cancels it whenever the clock is set. A read that fails with
 * ECANCELED re-arms the timer and delivers Message::kTimeChange.
 */
#include "utility/posix/ClockChangeSource.h"

#include <sys/timerfd.h>
#include <time.h>

#include <cerrno>
#include <climits>

#include "system/posix/Syscall.h"
#include "utility/posix/Message.h"
#include "utility/posix/MessageAdapter.h"

namespace veltrix::utility::posix {

namespace sys = system::posix::sys;

ClockChangeSource::ClockChangeSource() {
  auto fd = sys::TimerFdCreate(CLOCK_REALTIME);
  // On failure fd_ stays -1, the value GetDescriptor reports.
  if (!fd.ok()) return;
  fd_ = fd.value;
  if (!Arm()) {
    sys::Close(fd_);
    fd_ = -1;
  }
}

ClockChangeSource::~ClockChangeSource() {
  if (fd_ >= 0) sys::Close(fd_);
}

bool ClockChangeSource::Arm() {
  itimerspec setting{};
  setting.it_value.tv_sec = INT_MAX;
  return sys::TimerFdSet(fd_, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, setting).ok();
}

void ClockChangeSource::OnReadable(MessageAdapter& adapter) {
  auto read = sys::TimerFdRead(fd_);
  if (!read.ok() && read.error == ECANCELED) {
    Arm();
    adapter.Deliver(Message::kTimeChange, 0, 0);
  }
}

}  // namespace veltrix::utility::posix
