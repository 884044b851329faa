#pragma once

namespace veltrix::system::posix {

// A per-thread timerfd on the boot clock, used to bound waits. A timeout
// measured on this clock keeps running while the machine sleeps, so a wait
// that spans a suspend ends at resume instead of one full delay later.
// Each thread has its own descriptor; it is only used by that thread.
class TimeoutFd {
 public:
  // Arms the calling thread's timer `milliseconds` from now and returns its
  // descriptor (readable once expired), or -1 on failure.
  static int Arm(int milliseconds);
  // Consumes an expiration.
  static void Clear(int fd);
};

}  // namespace veltrix::system::posix
