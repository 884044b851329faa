#pragma once

#include <string>

namespace veltrix::kelvo::tray::posix {

// One kelvouser per user and desktop session. The lock is a file in the
// user's private runtime folder, held with flock(2), so that the kernel
// releases it however the holder ends and no other user can take it. The
// holder also listens on a socket beside the file: "-stop" connects to it,
// learns the holder's process from the kernel (the peer credentials) and
// signals it only when it runs as the same user. Not thread-safe.
class InstanceLock {
 public:
  // The private runtime folder: $XDG_RUNTIME_DIR when it is a folder that
  // this user owns and no one else may write; otherwise
  // "<$TMPDIR or /tmp>/ambervale-<uid>", made with mode 0700 and accepted
  // only when it is this user's own folder that no one else may enter.
  // Empty when neither is safe.
  static std::string Folder();
  // "<Folder()>/kelvouser", plus "-<hash of the service's IPC folder>" when
  // that is not the default (side-by-side installations, tests) and
  // ".<XDG_SESSION_ID>" when the session is known; the lock file and the
  // socket add ".lock" and ".socket". Empty when there is no safe folder.
  static std::string Name();

  // Takes the lock of `name`; IsHeld() tells whether that worked.
  explicit InstanceLock(const std::string& name = Name());
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  bool IsHeld() const { return lock_fd_ >= 0; }

  // Asks the holder of `name` to end (SIGTERM) and waits up to 5 s for the
  // lock to be free. A holder that runs as another user is never signalled.
  // True when nobody holds the lock afterwards.
  static bool StopHolder(const std::string& name = Name());

 private:
  int lock_fd_ = -1;
  int socket_fd_ = -1;
  std::string socket_path_;
};

}  // namespace veltrix::kelvo::tray::posix
