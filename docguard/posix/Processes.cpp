/*
 * Answers questions about processes from /proc (executable name, parent, user ids, which processes
 * hold given sockets) and ends processes with SIGTERM, then SIGKILL. Terminate pins each target
 * with a pidfd before checking it with OwnedOnlyBy and signalling it.
 */
#include "docguard/posix/Processes.h"

#include <signal.h>

#include <cstdlib>

#include "docguard/posix/Syscall.h"

namespace veltrix::docguard::posix {
namespace {

// One budget for all targets together: the deadline is taken once, after every SIGTERM was sent.
constexpr int kTerminateGraceMs = 2000;

bool IsNumber(const std::string& word) {
  return !word.empty() && word.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

std::string Processes::ExecutableName(pid_t process) {
  if (process <= 0) return {};
  std::string proc = "/proc/" + std::to_string(process);
  auto exe = sys::ReadLink(proc + "/exe");
  // Keeps the text after the last slash, e.g. "/usr/bin/mousepad" gives "mousepad"; with no slash,
  // npos + 1 wraps to 0 and the whole link is kept. When the link is unreadable, the shorter comm
  // name is used.
  if (exe.ok()) return exe.value.substr(exe.value.rfind('/') + 1);
  auto comm = sys::ReadFile(proc + "/comm", 64);
  if (!comm.ok()) return {};
  std::string name = comm.value;
  if (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

pid_t Processes::ParentOf(pid_t process) {
  auto status = sys::ReadFile("/proc/" + std::to_string(process) + "/status", 8192);
  if (!status.ok()) return 0;
  std::size_t at = status.value.find("\nPPid:");
  if (at == std::string::npos) return 0;
  // Skips the six characters of "\nPPid:"; strtol skips the tab before the number. A missing file
  // or line gives 0.
  return static_cast<pid_t>(std::strtol(status.value.c_str() + at + 6, nullptr, 10));
}

bool Processes::OwnedOnlyBy(pid_t pid, uid_t uid) {
  auto status = sys::ReadFile("/proc/" + std::to_string(pid) + "/status", 8192);
  if (!status.ok()) return false;
  std::size_t at = status.value.find("\nUid:");
  if (at == std::string::npos) return false;
  // The Uid line holds four ids (real, effective, saved, filesystem); all four must equal uid, so
  // "1000\t1000\t1000\t0" fails for uid 1000.
  std::string line = status.value.substr(at + 5, status.value.find('\n', at + 1) - at - 5);
  char* p = line.data();
  int fields = 0;
  for (; fields < 4; ++fields) {
    char* end = nullptr;
    unsigned long value = std::strtoul(p, &end, 10);
    if (end == p || value != uid) return false;
    p = end;
  }
  return fields == 4;
}

std::set<pid_t> Processes::HoldersOfSockets(const std::set<unsigned long>& inodes) {
  std::set<pid_t> out;
  if (inodes.empty()) return out;
  for (const std::string& entry : sys::ListDirectory("/proc").value) {
    if (!IsNumber(entry)) continue;
    const std::string fds = "/proc/" + entry + "/fd";
    for (const std::string& fd : sys::ListDirectory(fds).value) {
      auto target = sys::ReadLink(fds + "/" + fd);
      if (!target.ok() || target.value.rfind("socket:[", 0) != 0) continue;
      // Targets look like "socket:[12345]": parsing starts after the eight-character prefix and
      // stops at the bracket. One matching descriptor is enough to record the process.
      if (inodes.count(std::strtoul(target.value.c_str() + 8, nullptr, 10)) != 0) {
        out.insert(static_cast<pid_t>(std::strtol(entry.c_str(), nullptr, 10)));
        break;
      }
    }
  }
  return out;
}

std::vector<pid_t> Processes::Terminate(const std::vector<pid_t>& processes, const std::set<pid_t>& protected_processes) {
  uid_t uid = sys::GetRealUserId();
  // When real and effective user ids differ, nothing is signalled and the list is empty.
  if (sys::GetEffectiveUserId() != uid) return {};
  struct Target {
    pid_t pid;
    int fd;
  };
  std::vector<Target> targets;
  for (pid_t pid : processes) {
    if (pid <= 1 || pid == sys::GetProcessId() || protected_processes.count(pid) != 0) continue;
    // The descriptor pins the process: the checks below and the signals
    // then concern the same one, even if its id is reused meanwhile.
    auto fd = sys::PidFdOpen(pid);
    if (!fd.ok()) continue;
    if (!OwnedOnlyBy(pid, uid) || !sys::PidFdSignal(fd.value, SIGTERM).ok()) {
      sys::Close(fd.value);
      continue;
    }
    targets.push_back(Target{pid, fd.value});
  }
  std::uint64_t deadline = sys::MonotonicMilliseconds() + kTerminateGraceMs;
  std::vector<pid_t> signalled;
  for (const Target& t : targets) {
    std::uint64_t now = sys::MonotonicMilliseconds();
    int left = now >= deadline ? 0 : static_cast<int>(deadline - now);
    // A pidfd turns readable once its process has exited; a 0 result is taken as still running, so
    // it gets SIGKILL. Later targets get whatever time remains, possibly none.
    if (sys::WaitReadable(t.fd, left).value == 0) sys::PidFdSignal(t.fd, SIGKILL);
    sys::Close(t.fd);
    // Listed whether it ended on SIGTERM or SIGKILL; processes that failed a check are never
    // listed.
    signalled.push_back(t.pid);
  }
  return signalled;
}

}  // namespace veltrix::docguard::posix
