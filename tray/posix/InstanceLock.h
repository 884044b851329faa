#pragma once

#include <string>

namespace veltrix::kelvo::tray::posix {

// One kelvouser per user and desktop session: a datagram socket bound to an
// abstract name that only one process can hold, released by the kernel
// when the holder ends however it ends. Not thread-safe.
class InstanceLock {
 public:
  // "<ipc prefix>/kelvouser/<uid>", plus "/<XDG_SESSION_ID>" when the
  // session is known.
  static std::string Name();

  // Takes the name; IsHeld() tells whether that worked.
  explicit InstanceLock(const std::string& name = Name());
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  bool IsHeld() const { return fd_ >= 0; }

  // Asks the holder of `name` to end (SIGTERM) and waits up to 5 s for the
  // name to be free. True when nobody holds it afterwards.
  static bool StopHolder(const std::string& name = Name());

 private:
  int fd_ = -1;
};

}  // namespace veltrix::kelvo::tray::posix
