/*
 * Implements the sys wrappers as thin layers over Linux system calls. Each wrapper turns a failed
 * call into a Result holding errno through Fail, or a value through Ok, and most of them retry
 * EINTR in a loop. Descriptors are opened close-on-exec through OpenCloexec, pipe2 or
 * SOCK_CLOEXEC. Process helpers pair Spawn, which uses posix_spawnp with a merged environment,
 * with WaitChild, which polls waitpid against the monotonic clock. ExitOnSignal fills fixed
 * globals that the signal handler later reads, so it must run before the signal can arrive.
 */
#include "docguard/posix/Syscall.h"

#include <dirent.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

// The process's environment, which Spawn copies into the child's.
extern char** environ;

namespace veltrix::docguard::posix::sys {
namespace {

// Reads errno when called, so error paths call it before ::close, which could overwrite errno.
template <typename T>
Result<T> Fail() {
  Result<T> r;
  r.error = errno;
  return r;
}

// Leaves error at 0, so ok() is true.
template <typename T>
Result<T> Ok(T value) {
  Result<T> r;
  r.value = std::move(value);
  return r;
}

// O_CLOEXEC is always added, so children started by Spawn never inherit these descriptors.
int OpenCloexec(const std::string& path, int flags, mode_t mode) {
  for (;;) {
    int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

}  // namespace

// This is the GNU strerror_r, which returns a char pointer to the text, either inside buffer or
// elsewhere; it is copied into the string before buffer goes out of scope.
std::string ErrorText(int error) {
  char buffer[128];
  return strerror_r(error, buffer, sizeof buffer);
}

Result<int> Unlink(const std::string& path) {
  if (::unlink(path.c_str()) < 0) return Fail<int>();
  return Ok(0);
}

Result<int> MakeDirectory(const std::string& path, mode_t mode) {
  if (::mkdir(path.c_str(), mode) < 0) return Fail<int>();
  return Ok(0);
}

Result<std::vector<std::string>> ListDirectory(const std::string& path) {
  int fd = OpenCloexec(path, O_RDONLY | O_DIRECTORY, 0);
  if (fd < 0) return Fail<std::vector<std::string>>();
  // On success the DIR takes over fd and closedir closes it; on failure fd is still ours to close.
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    auto r = Fail<std::vector<std::string>>();
    ::close(fd);
    return r;
  }
  std::vector<std::string> names;
  // readdir returns null at the end and also on a read error, so both simply end the list.
  while (dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) names.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  return Ok(std::move(names));
}

Result<int> AppendToFile(const std::string& path, const std::string& text) {
  // O_NOFOLLOW makes the open fail if path is a symbolic link; O_APPEND puts each write at the
  // current end.
  int fd = OpenCloexec(path, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW, 0600);
  if (fd < 0) return Fail<int>();
  std::size_t done = 0;
  // write may accept fewer bytes than asked, so done advances until the whole text is written.
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      auto r = Fail<int>();
      ::close(fd);
      return r;
    }
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return Ok(0);
}

Result<std::string> ReadFile(const std::string& path, std::size_t limit) {
  int fd = OpenCloexec(path, O_RDONLY, 0);
  if (fd < 0) return Fail<std::string>();
  std::string text;
  char buffer[4096];
  // Whole 4096-byte chunks can overshoot the limit: with limit 5000, two reads give 8192 bytes and
  // the resize below cuts them to 5000.
  while (text.size() < limit) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      auto r = Fail<std::string>();
      ::close(fd);
      return r;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (text.size() > limit) text.resize(limit);
  return Ok(std::move(text));
}

Result<std::string> ReadLink(const std::string& path) {
  char buffer[PATH_MAX];
  // readlink does not NUL-terminate, so the string is built from the returned length n.
  ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
  if (n < 0) return Fail<std::string>();
  return Ok(std::string(buffer, static_cast<std::size_t>(n)));
}

Result<std::string> RealPath(const std::string& path) {
  // With a null buffer, realpath allocates the result with malloc; it is freed after copying.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return Fail<std::string>();
  std::string out(resolved);
  std::free(resolved);
  return Ok(std::move(out));
}

Result<struct stat> StatPath(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) < 0) return Fail<struct stat>();
  return Ok(st);
}

Result<std::string> MakeTemporaryDirectory(const std::string& prefix) {
  std::string pattern = prefix + "XXXXXX";
  // mkdtemp replaces the XXXXXX in place and creates the folder with mode 0700; the string's data
  // is writable since C++17.
  if (::mkdtemp(pattern.data()) == nullptr) return Fail<std::string>();
  return Ok(pattern);
}

pid_t GetProcessId() { return ::getpid(); }
uid_t GetRealUserId() { return ::getuid(); }
uid_t GetEffectiveUserId() { return ::geteuid(); }

Result<std::string> HostName() {
  // The buffer is zero-filled and one byte shorter is passed, so the name stays NUL-terminated
  // even if truncated.
  char buffer[HOST_NAME_MAX + 1] = {};
  if (::gethostname(buffer, sizeof buffer - 1) < 0) return Fail<std::string>();
  return Ok(std::string(buffer));
}

Result<int> PidFdOpen(pid_t pid) {
  long fd = ::syscall(SYS_pidfd_open, pid, 0);
  if (fd < 0) return Fail<int>();
  return Ok(static_cast<int>(fd));  // pidfd_open sets close-on-exec itself
}

Result<int> PidFdSignal(int pidfd, int signal) {
  if (::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0) < 0) return Fail<int>();
  return Ok(0);
}

Result<int> Close(int fd) {
  // On Linux the descriptor is released even when close reports EINTR, so that case counts as
  // success and is not retried.
  if (::close(fd) < 0 && errno != EINTR) return Fail<int>();
  return Ok(0);
}

Result<pid_t> Spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment,
                    int keep_fd) {
  // Reported directly; errno is not involved.
  if (argv.empty()) return Result<pid_t>{0, EINVAL};
  std::vector<std::string> env_strings;
  // Inherited variables whose names the map overrides are dropped, then map entries with non-empty
  // values are added: the map {SAL_USE_VCLPLUGIN: gtk3, X: ""} removes X and replaces any
  // inherited SAL_USE_VCLPLUGIN with gtk3.
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    std::string name = entry.substr(0, entry.find('='));
    if (environment.count(name) == 0) env_strings.push_back(entry);
  }
  for (const auto& [name, value] : environment) {
    if (!value.empty()) env_strings.push_back(name + "=" + value);
  }
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // envp points into env_strings, which stays alive until after posix_spawnp.
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  sigset_t empty, all;
  sigemptyset(&empty);
  sigfillset(&all);
  // The child starts with no signals blocked and every signal at its default action, whatever this
  // process blocks or ignores.
  posix_spawnattr_setsigmask(&attributes, &empty);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // dup2 onto itself clears close-on-exec in the child only.
  if (keep_fd >= 0) posix_spawn_file_actions_adddup2(&actions, keep_fd, keep_fd);
  pid_t pid = 0;
  // posix_spawnp returns its error number instead of setting errno, so rc goes straight into the
  // result.
  int rc = ::posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) return Result<pid_t>{0, rc};
  return Ok(pid);
}

Result<int> WaitChild(pid_t pid, int wait_ms) {
  // A negative wait counts as 0: a single look.
  std::uint64_t deadline = MonotonicMilliseconds() + static_cast<std::uint64_t>(wait_ms < 0 ? 0 : wait_ms);
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r < 0) {
      if (errno == EINTR) continue;
      return Fail<int>();
    }
    // waitpid returns 0 while the child runs; without WUNTRACED it reports only termination, so
    // anything other than a normal exit here means a signal ended the child.
    if (r == pid) return Ok(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    // Polls every 10 ms, so a 50 ms wait makes about six waitpid calls before giving -2.
    if (MonotonicMilliseconds() >= deadline) return Ok(-2);
    SleepMilliseconds(10);
  }
}

Result<int> Kill(pid_t pid, int signal) {
  if (::kill(pid, signal) < 0) return Fail<int>();
  return Ok(0);
}

Result<int> WaitReadable(int fd, int wait_ms) {
  std::uint64_t deadline = MonotonicMilliseconds() + static_cast<std::uint64_t>(wait_ms < 0 ? 0 : wait_ms);
  for (;;) {
    std::uint64_t now = MonotonicMilliseconds();
    // The time left is recomputed after each EINTR so the total wait never passes the deadline.
    int left = now >= deadline ? 0 : static_cast<int>(deadline - now);
    pollfd p{fd, POLLIN, 0};
    int n = ::poll(&p, 1, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail<int>();
    }
    return Ok(n > 0 ? 1 : 0);
  }
}

Result<std::vector<int>> Pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) < 0) return Fail<std::vector<int>>();
  return Ok(std::vector<int>{fds[0], fds[1]});
}

// Reads one byte at a time so nothing after the newline is taken from fd; a timeout (ETIMEDOUT) or
// end of file (EPIPE) returns the partial line with that error.
Result<std::string> ReadLine(int fd, int wait_ms) {
  std::string line;
  std::uint64_t deadline = MonotonicMilliseconds() + static_cast<std::uint64_t>(wait_ms);
  for (;;) {
    std::uint64_t now = MonotonicMilliseconds();
    if (now >= deadline) return Result<std::string>{line, ETIMEDOUT};
    pollfd p{fd, POLLIN, 0};
    int n = ::poll(&p, 1, static_cast<int>(deadline - now));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail<std::string>();
    }
    // The top of the loop then finds the deadline passed and returns ETIMEDOUT.
    if (n == 0) continue;
    char c;
    ssize_t got = ::read(fd, &c, 1);
    if (got < 0) {
      if (errno == EINTR) continue;
      return Fail<std::string>();
    }
    if (got == 0) return Result<std::string>{line, EPIPE};
    if (c == '\n') return Ok(line);
    line.push_back(c);
  }
}

Result<UnixSocketEnds> UnixSocketUsers(const std::string& path) {
  int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd < 0) return Fail<UnixSocketEnds>();
  struct {
    nlmsghdr header;
    unix_diag_req request;
  } message{};
  // A single dump request: all state bits set asks for every Unix socket, each with its bound name
  // and its peer's inode.
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  message.request.sdiag_family = AF_UNIX;
  message.request.udiag_states = ~0u;
  message.request.udiag_show = UDIAG_SHOW_NAME | UDIAG_SHOW_PEER;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(fd, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) {
    auto r = Fail<UnixSocketEnds>();
    ::close(fd);
    return r;
  }
  UnixSocketEnds ends;
  alignas(nlmsghdr) char buffer[32768];
  // The kernel's reply can span several recv calls and ends with NLMSG_DONE.
  for (bool done = false; !done;) {
    ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      auto r = Fail<UnixSocketEnds>();
      // A zero-length read leaves errno meaningless, so EIO is reported.
      if (got == 0) r.error = EIO;
      ::close(fd);
      return r;
    }
    int left = static_cast<int>(got);
    for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
      if (h->nlmsg_type == NLMSG_DONE) {
        done = true;
        break;
      }
      if (h->nlmsg_type == NLMSG_ERROR) {
        Result<UnixSocketEnds> r;
        r.error = EPROTO;
        ::close(fd);
        return r;
      }
      auto* diag = static_cast<unix_diag_msg*>(NLMSG_DATA(h));
      // The attribute bytes that follow the fixed unix_diag_msg header.
      int attributes = static_cast<int>(h->nlmsg_len - NLMSG_LENGTH(sizeof *diag));
      std::string name;
      unsigned long peer = 0;
      for (auto* a = reinterpret_cast<rtattr*>(diag + 1); RTA_OK(a, attributes); a = RTA_NEXT(a, attributes)) {
        if (a->rta_type == UNIX_DIAG_NAME) {
          name.assign(static_cast<const char*>(RTA_DATA(a)), RTA_PAYLOAD(a));
          // A path bound with its terminating NUL counted.
          while (!name.empty() && name.back() == '\0') name.pop_back();
        } else if (a->rta_type == UNIX_DIAG_PEER && RTA_PAYLOAD(a) >= sizeof(std::uint32_t)) {
          std::uint32_t value = 0;
          std::memcpy(&value, RTA_DATA(a), sizeof value);
          peer = value;
        }
      }
      // The server's end of an accepted connection carries the bound name.
      if (name != path) continue;
      // The kernel reports Unix socket states with TCP state numbers.
      if (diag->udiag_state == TCP_LISTEN) {
        ends.listening.push_back(diag->udiag_ino);
      } else if (peer != 0) {
        // The peer of such an accepted end is the client's own socket inode.
        ends.clients.push_back(peer);
      }
    }
  }
  ::close(fd);
  return Ok(std::move(ends));
}

std::uint64_t MonotonicMilliseconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  // For example, tv_sec 2 and tv_nsec 345678901 give 2345.
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000 + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000;
}

void SleepMilliseconds(int ms) {
  // 1500 becomes {1, 500000000}; nanosleep stores the unslept time in ts, so an interrupted sleep
  // resumes with only what remains.
  timespec ts{ms / 1000, (ms % 1000) * 1000000L};
  while (::nanosleep(&ts, &ts) < 0 && errno == EINTR) {
  }
}

namespace {

// Fixed buffers: the handler may only make async-signal-safe calls.
char g_signal_log[4096];
char g_signal_line[512];
// The number of bytes of g_signal_line that the handler writes; no NUL is needed.
std::size_t g_signal_line_size = 0;
volatile int g_signal_exit_code = 1;

// Makes only async-signal-safe calls; _exit skips atexit handlers and destructors.
void OnExitSignal(int) {
  if (g_signal_log[0] != '\0') {
    int fd = ::open(g_signal_log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      ssize_t ignored = ::write(fd, g_signal_line, g_signal_line_size);
      (void)ignored;
      ::close(fd);
    }
  }
  ::_exit(g_signal_exit_code);
}

}  // namespace

Result<int> ExitOnSignal(int signal, const std::string& log_path, const std::string& line, int exit_code) {
  g_signal_log[0] = '\0';
  // The path must fit with its NUL: 4095 characters at most, otherwise g_signal_log stays empty
  // and nothing is logged.
  if (log_path.size() < sizeof g_signal_log) std::memcpy(g_signal_log, log_path.c_str(), log_path.size() + 1);
  // Cut to 510 characters plus the newline, so at most 511 bytes are copied into the 512-byte
  // buffer.
  std::string text = line.substr(0, sizeof g_signal_line - 2) + "\n";
  std::memcpy(g_signal_line, text.data(), text.size());
  g_signal_line_size = text.size();
  g_signal_exit_code = exit_code;
  struct sigaction action {};
  action.sa_handler = OnExitSignal;
  // Every blockable signal is blocked while the handler runs, so no other handler can interrupt
  // it.
  sigfillset(&action.sa_mask);
  if (::sigaction(signal, &action, nullptr) != 0) return {0, errno};
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  // The signal mask survives exec, so a parent may have passed the signal down blocked.
  if (::sigprocmask(SIG_UNBLOCK, &set, nullptr) != 0) return {0, errno};
  return {};
}

}  // namespace veltrix::docguard::posix::sys
