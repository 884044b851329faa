/*
 * Starts a child with sys::Spawn from a command line split into words, watches it through a pidfd
 * when one can be opened, and reaps it in Poll, which records the exit code. Wait blocks on the
 * pidfd, together with a TimeoutFd when given a limit.
 */
#include "system/posix/ProcessImp.h"

#include "system/CommandLine.h"
#include "system/posix/Syscall.h"
#include "system/posix/TimeoutFd.h"

namespace veltrix::system::posix {
namespace {
// Indexed by priority class, e.g. class 1 gives nice 19; GetPriority maps a nice value back by
// searching this table.
constexpr int kNiceOfClass[] = {0, 19, 10, -5, -10, -20};
}

ProcessImp::~ProcessImp() {
  // A child that already ended is reaped so that it does not linger as a zombie.
  if (pid_ > 0 && !ended_) Poll();
  Release();
}

void ProcessImp::Release() {
  if (pidfd_ >= 0) sys::Close(pidfd_);
  pidfd_ = -1;
}

bool ProcessImp::Start(const std::string& command, const std::string& arguments,
                       const std::string& working_directory, unsigned flags) {
  // A running child must end first; an ended one is replaced, and its pidfd released.
  if (pid_ > 0 && !ended_) return false;
  Release();
  auto words = CommandLine::Split(CommandLine::Build(command, arguments));
  if (words.empty()) return false;
  sys::SpawnOptions options;
  options.working_directory = working_directory;
  options.new_session = (flags & kDetached) != 0;
  auto spawned = sys::Spawn(words, options);
  if (!spawned.ok()) return false;
  pid_ = spawned.value;
  ended_ = false;
  exit_code_ = -1;
  auto fd = sys::PidFdOpen(pid_);
  // Without a pidfd the child still runs, but Wait can then only report an end that has already
  // happened.
  if (fd.ok()) pidfd_ = fd.value;
  return true;
}

bool ProcessImp::Terminate() {
  if (pid_ <= 0 || ended_) return false;
  if (!sys::Kill(pid_, SIGKILL).ok()) return false;
  // Waits without limit so the killed child is reaped; the exit code is then forced to -1,
  // whatever status the kill produced.
  Wait(-1);
  exit_code_ = -1;
  return true;
}

bool ProcessImp::AskToEnd() {
  // Not yet reaped, the child keeps its pid: the signal cannot reach another process.
  if (pid_ <= 0 || ended_ || Poll() != kRunning) return false;
  return sys::Kill(pid_, SIGTERM).ok();
}

int ProcessImp::Poll() {
  if (pid_ <= 0) return kPollFailed;
  if (ended_) return kEnded;
  auto status = sys::ReapChild(pid_);
  if (!status.ok()) return kPollFailed;
  if (!status.value.ended) return kRunning;
  ended_ = true;
  exit_code_ = status.value.exit_code;
  Release();
  return kEnded;
}

bool ProcessImp::Wait(int milliseconds) {
  int state = Poll();
  if (state != kRunning) return state == kEnded;
  if (pidfd_ < 0) return false;
  pollfd fds[2] = {{pidfd_, POLLIN, 0}, {-1, POLLIN, 0}};
  std::size_t count = 1;
  // For poll, -1 means no limit; a positive limit is enforced by the TimeoutFd becoming readable
  // instead.
  int poll_timeout = milliseconds == 0 ? 0 : -1;
  if (milliseconds > 0) {
    fds[1].fd = TimeoutFd::Arm(milliseconds);
    if (fds[1].fd < 0) return false;
    count = 2;
  }
  auto polled = sys::Poll(fds, count, poll_timeout);
  if (!polled.ok()) return false;
  if (count == 2 && (fds[1].revents & POLLIN)) TimeoutFd::Clear(fds[1].fd);
  // Whichever descriptor woke poll, reaping decides the answer, so a time-out returns false.
  return Poll() == kEnded;
}

int ProcessImp::GetPriority() const {
  if (pid_ <= 0 || ended_) return kPriorityNormal;
  auto nice = sys::GetNice(pid_);
  if (!nice.ok()) return kPriorityNormal;
  // A nice value that matches no class, e.g. 5, reports as normal.
  for (int c = 0; c <= kPriorityRealTime; ++c) {
    if (kNiceOfClass[c] == nice.value) return c;
  }
  return kPriorityNormal;
}

bool ProcessImp::SetPriority(int priority_class) {
  if (priority_class < 0 || priority_class > kPriorityRealTime || pid_ <= 0 || ended_) return false;
  return sys::SetNice(pid_, kNiceOfClass[priority_class]).ok();
}

}  // namespace veltrix::system::posix
