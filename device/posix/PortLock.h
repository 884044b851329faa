#pragma once

#include <string>

namespace veltrix::device::posix {

// The lock file of a serial port, as the serial programs of the system agree
// (getty, modem managers, terminal programs, other UPS programs): the file
// "LCK..NAME" in the lock folder holds the process id of the port's holder
// as ten ASCII digits and a newline. NAME is the device node's path below
// /dev, symbolic links resolved, with every "/" made "_" ("ttyUSB0",
// "pts_3"). A lock whose process no
// longer runs is stale and is taken over; a lock whose contents are not a
// process id is left alone and keeps the port held.
//
// A lock folder that does not exist or cannot be written holds no locks: the
// port is used without one (the other checks of the serial device still
// keep other holders' ports out).
//
// Threads: one thread at a time.
class PortLock {
 public:
  // The lock folder: AMBERVALE_LOCK_DIR when set, else "/run/lock".
  static std::string FolderFromEnvironment();
  // "LCK..NAME" for the node at `path`.
  static std::string FileName(const std::string& path);
  // Whether a process other than this one has the node at `path` open, as
  // the descriptor links under `proc_root` ("/proc") show. Processes whose
  // descriptors cannot be read are passed over.
  static bool HeldByOtherProcess(const std::string& proc_root, const std::string& path);

  PortLock(std::string folder, const std::string& path);
  ~PortLock();
  PortLock(const PortLock&) = delete;
  PortLock& operator=(const PortLock&) = delete;

  // Takes the lock; false when another running process (or another holder in
  // this process) holds it. Idempotent while held.
  bool Acquire();
  // Removes the lock file when this object wrote it.
  void Release();

 private:
  // True when the lock file's process still runs (or its contents are not a
  // process id).
  bool HolderRuns() const;

  const std::string file_;
  bool held_ = false;
  bool written_ = false;
};

}  // namespace veltrix::device::posix
