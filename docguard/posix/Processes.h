#pragma once

#include <sys/types.h>

#include <set>
#include <string>
#include <vector>

namespace veltrix::docguard::posix {

// The user's processes as /proc shows them, and their ending. Any thread.
class Processes {
 public:
  // The file name of the process's executable, or empty.
  static std::string ExecutableName(pid_t process);
  // The parent of `process`, 0 when unknown.
  static pid_t ParentOf(pid_t process);
  // Whether every user id of the process (real, effective, saved, file
  // system) is `uid`: an ordinary process of that user.
  static bool OwnedOnlyBy(pid_t process, uid_t uid);
  // The processes that hold a descriptor of one of the sockets `inodes`,
  // among those whose descriptors this process may read.
  static std::set<pid_t> HoldersOfSockets(const std::set<unsigned long>& inodes);
  // SIGTERM, then SIGKILL after a grace time, to those of `processes` that
  // are this user's ordinary processes and not `protected_processes`. The
  // processes signalled.
  static std::vector<pid_t> Terminate(const std::vector<pid_t>& processes, const std::set<pid_t>& protected_processes);
};

}  // namespace veltrix::docguard::posix
