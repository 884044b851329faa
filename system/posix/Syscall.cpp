/*
 * Thin wrappers over Linux system calls. Each returns a Result holding either a value or an error
 * number, and callers check ok() before using value. Calls that a signal can interrupt mostly
 * repeat themselves on EINTR. Poll and EpollWait shrink their timeout against a monotonic deadline
 * so that retries do not lengthen the wait. Descriptors they create get close-on-exec, and sockets
 * they send on are kept from raising SIGPIPE.
 */
#include "system/posix/Syscall.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <grp.h>
#include <pwd.h>
#include <fcntl.h>
#include <spawn.h>
#include <linux/openat2.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/timerfd.h>
#include <sys/utsname.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstddef>
#include <cstdlib>
#include <cstring>

// Passed to posix_spawnp below so that a child inherits this process's current environment.
extern char** environ;

namespace veltrix::system::posix::sys {
namespace {

// Reads errno, so it must be called straight after the failing call, before anything else can
// change errno.
template <typename T>
Result<T> Fail() {
  Result<T> r;
  r.error = errno;
  return r;
}

// Sets only the value and leaves error at its default.
template <typename T>
Result<T> Ok(T value) {
  Result<T> r;
  r.value = value;
  return r;
}

// Seconds and nanoseconds become whole milliseconds: 2 s and 500,000,000 ns give 2500.
std::int64_t MonotonicMilliseconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

// This is the GNU strerror_r, which returns a pointer to the message, either into buffer or to a
// static string, and that pointer is what gets copied.
std::string ErrorText(int error) {
  char buffer[128];
  return strerror_r(error, buffer, sizeof buffer);
}

Result<int> Close(int fd) {
  // EINTR from close must not be retried on Linux: the descriptor is gone.
  if (::close(fd) < 0 && errno != EINTR) return Fail<int>();
  return Ok(0);
}

// A result of 0 means end of file, and a short count is passed back unchanged.
Result<ssize_t> Read(int fd, void* buffer, std::size_t size) {
  for (;;) {
    ssize_t n = ::read(fd, buffer, size);
    if (n >= 0) return Ok(n);
    if (errno != EINTR) return Fail<ssize_t>();
  }
}

Result<ssize_t> Write(int fd, const void* buffer, std::size_t size) {
  for (;;) {
    ssize_t n = ::write(fd, buffer, size);
    if (n >= 0) return Ok(n);
    if (errno != EINTR) return Fail<ssize_t>();
  }
}

Result<int> Open(const std::string& path, int flags, mode_t mode) {
  for (;;) {
    // O_CLOEXEC is added to any flags the caller gives, so spawned children never inherit the
    // descriptor.
    int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    if (fd >= 0) return Ok(fd);
    if (errno != EINTR) return Fail<int>();
  }
}

Result<int> Poll(pollfd* fds, std::size_t count, int timeout_ms) {
  // A negative timeout waits without limit and leaves the deadline unused. With 500 ms, an
  // interruption after 200 ms retries with 300 ms, and a deadline already past retries with 0.
  const std::int64_t deadline = timeout_ms < 0 ? 0 : MonotonicMilliseconds() + timeout_ms;
  int timeout = timeout_ms;
  for (;;) {
    int n = ::poll(fds, count, timeout);
    if (n >= 0) return Ok(n);
    if (errno != EINTR) return Fail<int>();
    if (timeout_ms >= 0) {
      std::int64_t left = deadline - MonotonicMilliseconds();
      timeout = left > 0 ? static_cast<int>(left) : 0;
    }
  }
}

Result<int> EventFd(unsigned initial) {
  // Non-blocking, so reading a zero counter fails with EAGAIN instead of blocking.
  int fd = ::eventfd(initial, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) return Fail<int>();
  return Ok(fd);
}

Result<int> EventFdSignal(int fd) {
  std::uint64_t one = 1;
  auto r = Write(fd, &one, sizeof one);
  // EAGAIN means the counter is at its maximum and the descriptor is already readable, so the
  // signal counts as delivered.
  if (!r.ok() && r.error != EAGAIN) return Result<int>{0, r.error};
  return Ok(0);
}

Result<std::uint64_t> EventFdTake(int fd) {
  std::uint64_t value = 0;
  // Without EFD_SEMAPHORE the read returns the whole counter and resets it to zero; on an empty
  // counter it fails with EAGAIN.
  auto r = Read(fd, &value, sizeof value);
  if (!r.ok()) return Result<std::uint64_t>{0, r.error};
  return Ok(value);
}

Result<int> TimerFdCreate(int clock_id) {
  // Non-blocking, so reading an unexpired timer fails with EAGAIN instead of waiting.
  int fd = ::timerfd_create(clock_id, TFD_CLOEXEC | TFD_NONBLOCK);
  if (fd < 0) return Fail<int>();
  return Ok(fd);
}

Result<int> TimerFdSet(int fd, int flags, const itimerspec& setting) {
  if (::timerfd_settime(fd, flags, &setting, nullptr) < 0) return Fail<int>();
  return Ok(0);
}

Result<std::uint64_t> TimerFdRead(int fd) {
  std::uint64_t count = 0;
  // The value read is the number of expirations since the last read.
  auto r = Read(fd, &count, sizeof count);
  if (!r.ok()) return Result<std::uint64_t>{0, r.error};
  return Ok(count);
}

Result<int> BlockSignals(const sigset_t& set) {
  // pthread_sigmask returns its error number instead of setting errno, so that number is passed on
  // directly.
  int rc = ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
  if (rc != 0) return Result<int>{0, rc};
  return Ok(0);
}

Result<int> SignalFd(const sigset_t& set) {
  // A first argument of -1 asks for a new descriptor; the signals must also be blocked, for
  // example through BlockSignals, or they are delivered normally instead of being queued here.
  int fd = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
  if (fd < 0) return Fail<int>();
  return Ok(fd);
}

Result<int> SignalFdRead(int fd) {
  signalfd_siginfo info{};
  auto r = Read(fd, &info, sizeof info);
  if (!r.ok()) return Result<int>{0, r.error};
  // Anything shorter than a whole signalfd_siginfo is reported as EIO.
  if (r.value != static_cast<ssize_t>(sizeof info)) return Result<int>{0, EIO};
  return Ok(static_cast<int>(info.ssi_signo));
}

Result<int> Kill(pid_t pid, int signal) {
  if (::kill(pid, signal) < 0) return Fail<int>();
  return Ok(0);
}

Result<int> Socket(int domain, int type, int protocol) {
  int fd = ::socket(domain, type | SOCK_CLOEXEC, protocol);
  if (fd < 0) return Fail<int>();
  return Ok(fd);
}

Result<int> SetSocketOption(int fd, int level, int name, int value) {
  if (::setsockopt(fd, level, name, &value, sizeof value) < 0) return Fail<int>();
  return Ok(0);
}

Result<int> Bind(int fd, const sockaddr* address, socklen_t length) {
  if (::bind(fd, address, length) < 0) return Fail<int>();
  return Ok(0);
}

Result<int> Connect(int fd, const sockaddr* address, socklen_t length) {
  for (;;) {
    if (::connect(fd, address, length) == 0) return Ok(0);
    if (errno != EINTR) return Fail<int>();
  }
}

Result<ssize_t> SendTo(int fd, const void* buffer, std::size_t size, int flags, const sockaddr* address,
                       socklen_t length) {
  for (;;) {
    // MSG_NOSIGNAL makes a closed peer yield EPIPE instead of a SIGPIPE that would end the
    // process.
    ssize_t n = ::sendto(fd, buffer, size, flags | MSG_NOSIGNAL, address, length);
    if (n >= 0) return Ok(n);
    if (errno != EINTR) return Fail<ssize_t>();
  }
}

Result<ssize_t> ReceiveMessage(int fd, msghdr* message, int flags) {
  for (;;) {
    // MSG_CMSG_CLOEXEC gives descriptors received through SCM_RIGHTS close-on-exec as well.
    ssize_t n = ::recvmsg(fd, message, flags | MSG_CMSG_CLOEXEC);
    if (n >= 0) return Ok(n);
    if (errno != EINTR) return Fail<ssize_t>();
  }
}

Result<int> ReceiveMessages(int fd, mmsghdr* messages, unsigned count, int flags) {
  for (;;) {
    // A null timeout leaves the wait to the socket's blocking mode and the flags given.
    int n = ::recvmmsg(fd, messages, count, flags | MSG_CMSG_CLOEXEC, nullptr);
    if (n >= 0) return Ok(n);
    if (errno != EINTR) return Fail<int>();
  }
}

Result<ssize_t> SendMessage(int fd, const msghdr* message, int flags) {
  for (;;) {
    ssize_t n = ::sendmsg(fd, message, flags | MSG_NOSIGNAL);
    if (n >= 0) return Ok(n);
    if (errno != EINTR) return Fail<ssize_t>();
  }
}

// Called through syscall, so it works without the gettid wrapper of newer C libraries.
pid_t GetThreadId() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

Result<int> SetNice(pid_t who, int nice) {
  if (::setpriority(PRIO_PROCESS, static_cast<id_t>(who), nice) < 0) return Fail<int>();
  return Ok(0);
}

Result<int> GetNice(pid_t who) {
  // errno is cleared first because -1 is a valid priority, and only a changed errno tells a
  // failure apart.
  errno = 0;
  int value = ::getpriority(PRIO_PROCESS, static_cast<id_t>(who));
  if (value == -1 && errno != 0) return Fail<int>();
  return Ok(value);
}

void SleepFor(std::int64_t microseconds) {
  if (microseconds <= 0) return;
  // Split into seconds and nanoseconds: 1,500,000 µs becomes 1 s and 500,000,000 ns; zero or a
  // negative value returns at once.
  timespec request{static_cast<time_t>(microseconds / 1000000), static_cast<long>((microseconds % 1000000) * 1000)};
  timespec remaining{};
  while (::clock_nanosleep(CLOCK_MONOTONIC, 0, &request, &remaining) == EINTR) request = remaining;
}

pid_t GetProcessId() { return ::getpid(); }

uid_t GetEffectiveUserId() { return ::geteuid(); }

Result<pid_t> Spawn(const std::vector<std::string>& argv, const SpawnOptions& options) {
  // With no program name there is nothing to run, so EINVAL is returned.
  if (argv.empty()) return Result<pid_t>{0, EINVAL};
  std::vector<char*> args;
  // posix_spawnp takes non-const pointers but does not write through them; the strings in argv
  // outlive the call.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  // The empty mask given with POSIX_SPAWN_SETSIGMASK starts the child with no signal blocked,
  // whatever this thread blocks.
  short attribute_flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  sigset_t empty;
  sigemptyset(&empty);
  posix_spawnattr_setsigmask(&attributes, &empty);
  // Signals that this process handles through a signalfd are blocked here;
  // the child starts with every signal at its default.
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigdefault(&attributes, &all);
  if (options.new_session) {
    // A new session also gets /dev/null for standard input, output and error, so the child holds
    // no terminal or pipe from this process.
    attribute_flags |= POSIX_SPAWN_SETSID;
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  if (!options.working_directory.empty()) {
    // posix_spawn_file_actions_addchdir_np is a glibc extension; the child changes directory
    // before the program is run.
    posix_spawn_file_actions_addchdir_np(&actions, options.working_directory.c_str());
  }
  posix_spawnattr_setflags(&attributes, attribute_flags);
  pid_t pid = 0;
  // posix_spawnp searches PATH for args[0] and returns its error number directly instead of
  // through errno.
  int rc = ::posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
  // Both objects are destroyed whether or not the spawn succeeded.
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) return Result<pid_t>{0, rc};
  return Ok(pid);
}

Result<int> PidFdOpen(pid_t pid) {
  // Called through syscall; the descriptor refers to the process and lets it be waited for with
  // poll or epoll.
  long fd = ::syscall(SYS_pidfd_open, pid, 0);
  if (fd < 0) return Fail<int>();
  // pidfd_open sets close-on-exec on the new descriptor itself.
  return Ok(static_cast<int>(fd));
}

Result<ChildStatus> ReapChild(pid_t pid) {
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    // WNOHANG returns 0 while the child is still running, reported as a default ChildStatus.
    if (r == 0) return Ok(ChildStatus{});
    if (r < 0) {
      if (errno == EINTR) continue;
      return Fail<ChildStatus>();
    }
    ChildStatus s;
    s.ended = true;
    // A child ended by a signal has no exit status and is reported with exit code -1.
    s.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return Ok(s);
  }
}

Result<std::string> ReadLink(const std::string& path) {
  std::string buffer(4096, '\0');
  // readlink adds no terminator, so the count it returns sets the string's length.
  ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
  if (n < 0) return Fail<std::string>();
  buffer.resize(static_cast<std::size_t>(n));
  return Ok(buffer);
}

Result<std::string> ReadFile(const std::string& path) {
  auto fd = Open(path, O_RDONLY);
  if (!fd.ok()) return Result<std::string>{{}, fd.error};
  std::string content;
  char chunk[4096];
  for (;;) {
    // Reads in 4096-byte pieces until read returns 0; the descriptor is closed on every path out.
    auto n = Read(fd.value, chunk, sizeof chunk);
    if (!n.ok()) {
      Close(fd.value);
      return Result<std::string>{{}, n.error};
    }
    if (n.value == 0) break;
    content.append(chunk, static_cast<std::size_t>(n.value));
  }
  Close(fd.value);
  return Ok(content);
}

Result<std::string> KernelRelease() {
  utsname name{};
  if (::uname(&name) < 0) return Fail<std::string>();
  return Ok(std::string(name.release));
}

Result<std::vector<std::string>> ListDirectory(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return Fail<std::vector<std::string>>();
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    // Entries come in the order readdir gives them, unsorted, with "." and ".." left out.
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  return Ok(names);
}

std::uint64_t BootTimeMilliseconds() {
  timespec ts{};
  // CLOCK_BOOTTIME keeps counting while the machine is suspended, unlike CLOCK_MONOTONIC.
  clock_gettime(CLOCK_BOOTTIME, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
}

Result<int> Ioctl(int fd, unsigned long request, void* argument) {
  for (;;) {
    int rc = ::ioctl(fd, request, argument);
    if (rc >= 0) return Ok(rc);
    if (errno != EINTR) return Fail<int>();
  }
}

namespace {

// Fills a path-name address; false when the path does not fit.
bool LocalAddress(const std::string& path, sockaddr_un& address, socklen_t& length) {
  // Zeroing the whole structure first leaves a NUL after the copied path.
  address = sockaddr_un{};
  address.sun_family = AF_UNIX;
  // sun_path holds 108 bytes on Linux, and one of them is needed for the NUL, so a path of 107
  // characters fits and one of 108 does not.
  if (path.empty() || path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.data(), path.size());
  // The length counts the family field, the path and its terminating NUL.
  length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  return true;
}

}  // namespace

Result<int> ConnectLocal(const std::string& path, int type) {
  sockaddr_un address;
  socklen_t length = 0;
  // An empty path is reported with the same ENAMETOOLONG as one that is too long.
  if (!LocalAddress(path, address, length)) return Result<int>{-1, ENAMETOOLONG};
  auto fd = Socket(AF_UNIX, type, 0);
  if (!fd.ok()) return Result<int>{-1, fd.error};
  // An AF_UNIX connect that a signal interrupted leaves the socket
  // unconnected, so it is simply asked again.
  for (;;) {
    if (::connect(fd.value, reinterpret_cast<const sockaddr*>(&address), length) == 0) return Ok(fd.value);
    if (errno != EINTR) {
      // errno is saved before close, which could change it.
      int error = errno;
      ::close(fd.value);
      return Result<int>{-1, error};
    }
  }
}

Result<int> ListenLocal(const std::string& path, int type, int backlog) {
  sockaddr_un address;
  socklen_t length = 0;
  if (!LocalAddress(path, address, length)) return Result<int>{-1, ENAMETOOLONG};
  auto fd = Socket(AF_UNIX, type, 0);
  if (!fd.ok()) return Result<int>{-1, fd.error};
  // bind fails with EADDRINUSE if a file already exists at the path, so a leftover socket file
  // must be removed first.
  if (::bind(fd.value, reinterpret_cast<const sockaddr*>(&address), length) < 0 || ::listen(fd.value, backlog) < 0) {
    int error = errno;
    ::close(fd.value);
    return Result<int>{-1, error};
  }
  return Ok(fd.value);
}

Result<int> Accept(int fd, int flags) {
  for (;;) {
    // accept4 gives the new socket close-on-exec in the same call, with no window before an fcntl.
    int client = ::accept4(fd, nullptr, nullptr, flags | SOCK_CLOEXEC);
    if (client >= 0) return Ok(client);
    if (errno != EINTR) return Fail<int>();
  }
}

Result<ssize_t> Send(int fd, const void* buffer, std::size_t size, int flags) {
  for (;;) {
    ssize_t n = ::send(fd, buffer, size, flags | MSG_NOSIGNAL);
    if (n >= 0) return Ok(n);
    if (errno != EINTR) return Fail<ssize_t>();
  }
}

Result<ssize_t> Receive(int fd, void* buffer, std::size_t size, int flags) {
  for (;;) {
    ssize_t n = ::recv(fd, buffer, size, flags);
    if (n >= 0) return Ok(n);
    if (errno != EINTR) return Fail<ssize_t>();
  }
}

Result<std::string> RealPath(const std::string& path) {
  // With a null second argument realpath allocates the result; it is copied and then released with
  // free.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return Fail<std::string>();
  std::string result(resolved);
  std::free(resolved);
  return Ok(result);
}

Result<ucred> PeerCredentials(int fd) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  // SO_PEERCRED reports the peer process's pid, uid and gid as they were when the connection was
  // made.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) < 0) return Fail<ucred>();
  return Ok(credentials);
}

Result<struct stat> StatPath(const std::string& path) {
  struct stat status {};
  // stat follows symbolic links; LinkStatus below uses lstat to describe the link itself.
  if (::stat(path.c_str(), &status) < 0) return Fail<struct stat>();
  return Ok(status);
}

Result<int> TcGetAttr(int fd, termios& attributes) {
  if (::tcgetattr(fd, &attributes) < 0) return Fail<int>();
  return Ok(0);
}

Result<int> TcSetAttr(int fd, int when, const termios& attributes) {
  for (;;) {
    if (::tcsetattr(fd, when, &attributes) == 0) return Ok(0);
    if (errno != EINTR) return Fail<int>();
  }
}

Result<int> TcFlush(int fd, int queue) {
  if (::tcflush(fd, queue) < 0) return Fail<int>();
  return Ok(0);
}

Result<int> Flock(int fd, int operation) {
  for (;;) {
    if (::flock(fd, operation) == 0) return Ok(0);
    if (errno != EINTR) return Fail<int>();
  }
}

Result<int> InotifyInit(int flags) {
  int fd = ::inotify_init1(flags | IN_CLOEXEC);
  if (fd < 0) return Fail<int>();
  return Ok(fd);
}

Result<int> InotifyAddWatch(int fd, const std::string& path, std::uint32_t mask) {
  int watch = ::inotify_add_watch(fd, path.c_str(), mask);
  if (watch < 0) return Fail<int>();
  return Ok(watch);
}

Result<int> Unlink(const std::string& path) {
  if (::unlink(path.c_str()) < 0) return Fail<int>();
  return Ok(0);
}

Result<struct stat> LinkStatus(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) < 0) return Fail<struct stat>();
  return Ok(status);
}

Result<int> OpenPathWithoutLinks(const std::string& path) {
  // Only absolute paths are accepted; anything else is refused with EINVAL before any call.
  if (path.empty() || path[0] != '/') {
    Result<int> r;
    r.error = EINVAL;
    return r;
  }
  open_how how{};
  how.flags = O_PATH | O_CLOEXEC;
  // RESOLVE_NO_SYMLINKS refuses a symbolic link in any part of the path, with ELOOP, and O_PATH
  // gives a descriptor for the location without opening it for reading or writing.
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  for (;;) {
    long fd = ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
    if (fd >= 0) return Ok(static_cast<int>(fd));
    if (errno != EINTR) return Fail<int>();
  }
}

Result<int> MakeDirectory(const std::string& path, mode_t mode) {
  if (::mkdir(path.c_str(), mode) < 0) return Fail<int>();
  return Ok(0);
}

// umask returns the previous mask, which lets a caller put it back later.
mode_t SetFileCreationMask(mode_t mask) { return ::umask(mask); }

Result<int> Rename(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) < 0) return Fail<int>();
  return Ok(0);
}

Result<int> FileSync(int fd) {
  for (;;) {
    if (::fsync(fd) == 0) return Ok(0);
    if (errno != EINTR) return Fail<int>();
  }
}

Result<struct stat> FileStatus(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) < 0) return Fail<struct stat>();
  return Ok(status);
}

Result<ssize_t> ReadAt(int fd, void* buffer, std::size_t size, off_t offset) {
  for (;;) {
    ssize_t n = ::pread(fd, buffer, size, offset);
    if (n >= 0) return Ok(n);
    if (errno != EINTR) return Fail<ssize_t>();
  }
}

Result<int> DuplicateDescriptor(int fd) {
  // F_DUPFD_CLOEXEC with 3 takes the lowest free descriptor from 3 up, so the copy never lands on
  // 0, 1 or 2.
  int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (copy < 0) return Fail<int>();
  return Ok(copy);
}

Result<int> EpollCreate() {
  int fd = ::epoll_create1(EPOLL_CLOEXEC);
  if (fd < 0) return Fail<int>();
  return Ok(fd);
}

Result<int> EpollControl(int epoll_fd, int operation, int fd, std::uint32_t events) {
  epoll_event event{};
  event.events = events;
  event.data.fd = fd;
  if (::epoll_ctl(epoll_fd, operation, fd, &event) < 0) return Fail<int>();
  return Ok(0);
}

Result<int> EpollTakeReady(int epoll_fd) {
  epoll_event events[8];
  for (;;) {
    // A zero timeout takes at most eight ready events without waiting and discards them; only
    // their count is returned.
    int n = ::epoll_wait(epoll_fd, events, 8, 0);
    if (n >= 0) return Ok(n);
    if (errno != EINTR) return Fail<int>();
  }
}

Result<int> EpollWait(int epoll_fd, epoll_event* events, int most, int timeout_ms) {
  // The deadline works as in Poll: a negative timeout waits without limit, and an interrupted wait
  // retries with only the time left.
  const std::int64_t deadline = timeout_ms < 0 ? 0 : MonotonicMilliseconds() + timeout_ms;
  int timeout = timeout_ms;
  for (;;) {
    int n = ::epoll_wait(epoll_fd, events, most, timeout);
    if (n >= 0) return Ok(n);
    if (errno != EINTR) return Fail<int>();
    if (timeout_ms >= 0) {
      std::int64_t left = deadline - MonotonicMilliseconds();
      timeout = left > 0 ? static_cast<int>(left) : 0;
    }
  }
}

time_t WallClockSeconds() {
  timespec ts{};
  // Wall-clock seconds since the epoch, which jump when the system time is changed.
  clock_gettime(CLOCK_REALTIME, &ts);
  return ts.tv_sec;
}

Result<std::string> ReadFileLimited(const std::string& path, std::size_t limit) {
  // Without O_NONBLOCK the open of a FIFO waits for a writer; what is not a
  // regular file is refused before anything is read from it.
  auto fd = Open(path, O_RDONLY | O_NONBLOCK);
  if (!fd.ok()) return Result<std::string>{{}, fd.error};
  auto status = FileStatus(fd.value);
  if (!status.ok() || !S_ISREG(status.value.st_mode)) {
    Close(fd.value);
    // An open that succeeds on something other than a regular file, such as a directory or a FIFO,
    // is reported as EINVAL.
    return Result<std::string>{{}, status.ok() ? EINVAL : status.error};
  }
  std::string content;
  char chunk[4096];
  for (;;) {
    auto n = Read(fd.value, chunk, sizeof chunk);
    if (!n.ok()) {
      Close(fd.value);
      return Result<std::string>{{}, n.error};
    }
    if (n.value == 0) break;
    content.append(chunk, static_cast<std::size_t>(n.value));
    // The check comes after each append, so a file of exactly limit bytes is accepted. With a
    // limit of 10000, a file of 10001 bytes stops with EFBIG on the third 4096-byte piece.
    if (content.size() > limit) {
      Close(fd.value);
      return Result<std::string>{{}, EFBIG};
    }
  }
  Close(fd.value);
  return Ok(std::move(content));
}

Result<int> ChangeMode(const std::string& path, mode_t mode) {
  if (::chmod(path.c_str(), mode) < 0) return Fail<int>();
  return Ok(0);
}

Result<int> ChangeOwner(const std::string& path, uid_t owner) {
  // lchown changes the link itself rather than its target, and a group of -1 leaves the group
  // unchanged.
  if (::lchown(path.c_str(), owner, static_cast<gid_t>(-1)) < 0) return Fail<int>();
  return Ok(0);
}

Result<int> RemoveDirectory(const std::string& path) {
  if (::rmdir(path.c_str()) < 0) return Fail<int>();
  return Ok(0);
}

Result<gid_t> GroupId(const std::string& name) {
  group entry{};
  group* found = nullptr;
  std::vector<char> buffer(16384);
  // getgrnam_r returns its error number directly; a buffer too small for the entry gives ERANGE.
  int error = ::getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found);
  if (error != 0) return Result<gid_t>{{}, error};
  // A name that no group has is not an error to getgrnam_r, so it is reported here as ENOENT.
  if (found == nullptr) return Result<gid_t>{{}, ENOENT};
  return Ok(found->gr_gid);
}

bool UserInGroup(uid_t uid, gid_t gid) {
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return false;
  // The user's primary group matches without reading the supplementary list.
  if (found->pw_gid == gid) return true;
  int count = 64;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  // When 64 entries are too few, getgrouplist returns -1 and sets count to the number needed, so
  // the list is resized and asked again once.
  if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<std::size_t>(count));
    if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) return false;
  }
  // The vector is cut to the number of groups actually filled in.
  groups.resize(static_cast<std::size_t>(count));
  for (gid_t g : groups) {
    if (g == gid) return true;
  }
  return false;
}

Result<int> SocketName(int fd, sockaddr_un& address, socklen_t& length) {
  length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) < 0) return Fail<int>();
  return Ok(0);
}

Result<int> Listen(int fd, int backlog) {
  if (::listen(fd, backlog) < 0) return Fail<int>();
  return Ok(0);
}

Result<int> SocketPort(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) < 0) return Fail<int>();
  // The port is stored in network byte order and is converted for the caller.
  if (address.ss_family == AF_INET) return Ok(static_cast<int>(ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port)));
  if (address.ss_family == AF_INET6) {
    return Ok(static_cast<int>(ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port)));
  }
  // Sockets that are neither IPv4 nor IPv6, such as AF_UNIX ones, have no port and give
  // EAFNOSUPPORT.
  return Result<int>{0, EAFNOSUPPORT};
}

Result<std::string> PeerAddress(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) < 0) return Fail<std::string>();
  char text[INET6_ADDRSTRLEN] = {};
  // Any family other than IPv6 is read with the IPv4 layout; inet_ntop then fails with
  // EAFNOSUPPORT for families it does not know.
  const void* raw = address.ss_family == AF_INET6
                        ? static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(&address)->sin6_addr)
                        : static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(&address)->sin_addr);
  if (::inet_ntop(address.ss_family, raw, text, sizeof text) == nullptr) return Fail<std::string>();
  return Ok(std::string(text));
}

Result<long> RaiseDescriptorLimit(long wanted) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) < 0) return Fail<long>();
  // The target is the wanted count, capped at the hard limit unless that is unlimited: wanting
  // 65536 with a hard limit of 4096 gives 4096.
  const rlim_t target = limit.rlim_max != RLIM_INFINITY && limit.rlim_max < static_cast<rlim_t>(wanted)
                            ? limit.rlim_max
                            : static_cast<rlim_t>(wanted);
  // The soft limit is only ever raised, never lowered, and the value returned is the soft limit
  // then in effect.
  if (limit.rlim_cur < target) {
    limit.rlim_cur = target;
    if (::setrlimit(RLIMIT_NOFILE, &limit) < 0) return Fail<long>();
  }
  return Ok(static_cast<long>(limit.rlim_cur));
}

}  // namespace veltrix::system::posix::sys
