/*
 * Takes and gives back a serial port's lock file through an exclusive create, and looks for other
 * holders through the descriptor links under a proc tree. Acquire writes this process's id, padded
 * to ten characters, into a new file. An existing file is removed and retried once, only after
 * HolderRuns finds its process gone. A folder that cannot be written yields a lock held without a
 * file, and Release deletes only a file this object wrote.
 */
#include "device/posix/PortLock.h"

#include <fcntl.h>
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "system/posix/Syscall.h"

namespace veltrix::device::posix {
namespace sys = system::posix::sys;
namespace {

bool AllDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// The process id of a lock file's contents ("   1234\n"); 0 when it is none.
long ParsePid(const std::string& contents) {
  // Trims leading blanks and trailing newlines, spaces and NULs; for example, "   1234\n" leaves
  // "1234", which gives 1234.
  std::size_t begin = 0, end = contents.size();
  while (begin < end && (contents[begin] == ' ' || contents[begin] == '\t')) ++begin;
  while (end > begin && (contents[end - 1] == '\n' || contents[end - 1] == ' ' || contents[end - 1] == '\0')) --end;
  const std::string digits = contents.substr(begin, end - begin);
  // Nine digits at most, so strtol cannot overflow even a 32-bit long.
  if (!AllDigits(digits) || digits.size() > 9) return 0;
  return std::strtol(digits.c_str(), nullptr, 10);
}

}  // namespace

std::string PortLock::FolderFromEnvironment() {
  const char* value = std::getenv("AMBERVALE_LOCK_DIR");
  // An empty variable counts as unset.
  return value != nullptr && *value != '\0' ? std::string(value) : std::string("/run/lock");
}

std::string PortLock::FileName(const std::string& path) {
  std::string name = path;
  // Example: "/dev/pts/3" becomes "pts/3", then "LCK..pts_3". A path outside /dev keeps all of it,
  // so "/tmp/x" becomes "LCK.._tmp_x".
  if (name.rfind("/dev/", 0) == 0) name = name.substr(5);
  for (char& c : name)
    if (c == '/') c = '_';
  return "LCK.." + name;
}

bool PortLock::HeldByOtherProcess(const std::string& proc_root, const std::string& path) {
  auto node = sys::RealPath(path);
  // Descriptor links name the resolved node, so the comparison uses the resolved path when there
  // is one.
  const std::string target = node.ok() ? node.value : path;
  auto processes = sys::ListDirectory(proc_root);
  if (!processes.ok()) return false;
  const std::string self = std::to_string(sys::GetProcessId());
  for (const std::string& pid : processes.value) {
    // Skips non-process entries such as "self", and this process's own descriptors.
    if (!AllDigits(pid) || pid == self) continue;
    const std::string folder = proc_root + "/" + pid + "/fd";
    auto descriptors = sys::ListDirectory(folder);
    if (!descriptors.ok()) continue;
    for (const std::string& fd : descriptors.value) {
      auto link = sys::ReadLink(folder + "/" + fd);
      if (link.ok() && link.value == target) return true;
    }
  }
  return false;
}

namespace {
// The node a symbolic link (/dev/serial/by-id/...) leads to: its lock is the
// one the other programs use.
std::string NodeOf(const std::string& path) {
  auto real = sys::RealPath(path);
  return real.ok() ? real.value : path;
}
}  // namespace

PortLock::PortLock(std::string folder, const std::string& path)
    : file_(std::move(folder) + "/" + FileName(NodeOf(path))) {}

PortLock::~PortLock() { Release(); }

bool PortLock::HolderRuns() const {
  auto contents = sys::ReadFile(file_);
  // A missing file means nobody holds the lock; any other read failure counts as held.
  if (!contents.ok()) return contents.error != ENOENT;
  const long pid = ParsePid(contents.value);
  if (pid <= 0) return true;
  auto alive = sys::Kill(static_cast<pid_t>(pid), 0);
  // Signal 0 only probes for the process; an error such as EPERM still means it exists.
  return alive.ok() || alive.error != ESRCH;
}

bool PortLock::Acquire() {
  if (held_) return true;
  char text[16];
  // "%10ld\n" gives eleven bytes for any pid of up to ten digits, which is the count written
  // below.
  std::snprintf(text, sizeof text, "%10ld\n", static_cast<long>(sys::GetProcessId()));
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto created = sys::Open(file_, O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (created.ok()) {
      const auto wrote = sys::Write(created.value, text, 11);
      sys::Close(created.value);
      if (!wrote.ok() || wrote.value != 11) {
        sys::Unlink(file_);
        break;  // a full or failing folder holds no lock
      }
      held_ = written_ = true;
      return true;
    }
    if (created.error != EEXIST) break;  // no lock folder, or not ours to write
    // EEXIST on the second attempt means another process created the file after the stale one was
    // removed.
    if (attempt > 0 || HolderRuns()) return false;
    sys::Unlink(file_);  // stale: its process is gone
  }
  // Held without a file: written_ stays false, so Release will not unlink another holder's file.
  held_ = true;
  return true;
}

void PortLock::Release() {
  // Clears both flags in every case, so a later Acquire starts over.
  if (written_) sys::Unlink(file_);
  held_ = written_ = false;
}

}  // namespace veltrix::device::posix
