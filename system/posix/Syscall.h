#pragma once

// The one place where system calls are made and errno is read. Every wrapper
// retries EINTR where a retry is right, opens descriptors close-on-exec, and
// reports failure as an error number in the result, never through errno.

#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct itimerspec;
struct termios;
struct sockaddr_un;

namespace veltrix::system::posix::sys {

// A value and the error number of the failure (0 on success).
template <typename T>
struct Result {
  T value{};
  int error = 0;
  bool ok() const { return error == 0; }
};

std::string ErrorText(int error);

// Descriptors.
Result<int> Close(int fd);
Result<ssize_t> Read(int fd, void* buffer, std::size_t size);
Result<ssize_t> Write(int fd, const void* buffer, std::size_t size);
Result<int> Open(const std::string& path, int flags, mode_t mode = 0);
// Polls; a negative timeout waits without limit. Restarted on EINTR with the
// time still left.
Result<int> Poll(pollfd* fds, std::size_t count, int timeout_ms);

// eventfd, non-blocking.
Result<int> EventFd(unsigned initial);
// Adds one; EAGAIN (counter saturated) counts as success: the reader wakes anyway.
Result<int> EventFdSignal(int fd);
// Takes the counter; EAGAIN when it was 0.
Result<std::uint64_t> EventFdTake(int fd);

// timerfd, non-blocking.
Result<int> TimerFdCreate(int clock_id);
Result<int> TimerFdSet(int fd, int flags, const itimerspec& setting);
// Reads the expiration count; ECANCELED when a cancel-on-set timer saw the clock jump.
Result<std::uint64_t> TimerFdRead(int fd);

// Signals.
Result<int> BlockSignals(const sigset_t& set);
Result<int> SignalFd(const sigset_t& set);
// Reads one signal number from a signalfd.
Result<int> SignalFdRead(int fd);
Result<int> Kill(pid_t pid, int signal);

// Sockets.
Result<int> Socket(int domain, int type, int protocol);
Result<int> SetSocketOption(int fd, int level, int name, int value);
Result<int> Bind(int fd, const sockaddr* address, socklen_t length);
Result<int> Connect(int fd, const sockaddr* address, socklen_t length);
Result<ssize_t> SendTo(int fd, const void* buffer, std::size_t size, int flags, const sockaddr* address,
                       socklen_t length);
Result<ssize_t> ReceiveMessage(int fd, msghdr* message, int flags);
// Several datagrams in one call (recvmmsg); the number received.
Result<int> ReceiveMessages(int fd, mmsghdr* messages, unsigned count, int flags);
Result<ssize_t> SendMessage(int fd, const msghdr* message, int flags);

// Threads.
pid_t GetThreadId();
Result<int> SetNice(pid_t thread_or_process, int nice);
Result<int> GetNice(pid_t thread_or_process);
void SleepFor(std::int64_t microseconds);

// Processes.
pid_t GetProcessId();
uid_t GetEffectiveUserId();
struct SpawnOptions {
  std::string working_directory;  // empty: the caller's
  bool new_session = false;       // setsid, standard streams on /dev/null
};
Result<pid_t> Spawn(const std::vector<std::string>& argv, const SpawnOptions& options);
Result<int> PidFdOpen(pid_t pid);
// Reaps the child if it has ended: value 1 and the status, else value 0.
struct ChildStatus {
  bool ended = false;
  int exit_code = -1;  // -1 when ended by a signal
};
Result<ChildStatus> ReapChild(pid_t pid);

// Files and system facts.
Result<std::string> ReadLink(const std::string& path);
Result<std::string> ReadFile(const std::string& path);
Result<std::string> KernelRelease();
Result<std::vector<std::string>> ListDirectory(const std::string& path);

// Clocks in milliseconds.
std::uint64_t BootTimeMilliseconds();

// Device control and local sockets (raw HID devices, virtual devices).
// ioctl(2), restarted on EINTR; `argument` is the request's pointer argument.
Result<int> Ioctl(int fd, unsigned long request, void* argument);
// A new AF_UNIX socket of `type` (SOCK_NONBLOCK may be or-ed in) connected to
// the socket file `path`; ENAMETOOLONG when the path does not fit an address.
Result<int> ConnectLocal(const std::string& path, int type);
// A new AF_UNIX socket of `type` bound to `path` and listening. An existing
// file at `path` makes it fail with EADDRINUSE; the caller removes stale ones.
Result<int> ListenLocal(const std::string& path, int type, int backlog);
// accept4(2) with close-on-exec; `flags` may add SOCK_NONBLOCK.
Result<int> Accept(int fd, int flags);
// send(2) on a connected socket; never raises SIGPIPE (EPIPE instead).
Result<ssize_t> Send(int fd, const void* buffer, std::size_t size, int flags);
// recv(2). With MSG_TRUNC in `flags` a datagram or sequenced packet answers
// its full length even when only `size` bytes were copied.
Result<ssize_t> Receive(int fd, void* buffer, std::size_t size, int flags);
// The canonical absolute path, every symbolic link resolved.
Result<std::string> RealPath(const std::string& path);
// The process at the other end of a connected AF_UNIX socket, as the kernel
// recorded it at connect time.
Result<ucred> PeerCredentials(int fd);
// stat(2): the file's owner, mode and kind.
Result<struct stat> StatPath(const std::string& path);

// Serial lines, file locks and folder watches (device discovery).
// tcgetattr(3) / tcsetattr(3) / tcflush(3).
Result<int> TcGetAttr(int fd, termios& attributes);
Result<int> TcSetAttr(int fd, int when, const termios& attributes);
Result<int> TcFlush(int fd, int queue);
// flock(2), restarted on EINTR.
Result<int> Flock(int fd, int operation);
// inotify_init1(2) with close-on-exec; `flags` may add IN_NONBLOCK.
Result<int> InotifyInit(int flags);
// inotify_add_watch(2): the watch descriptor.
Result<int> InotifyAddWatch(int fd, const std::string& path, std::uint32_t mask);

// Folder entries (the virtual UPS's socket files).
// unlink(2).
Result<int> Unlink(const std::string& path);
// lstat(2): the entry itself, a final symbolic link not followed.
Result<struct stat> LinkStatus(const std::string& path);
// openat2(2) of an absolute path as an O_PATH descriptor, refusing (ELOOP)
// a symbolic link in any of its components: the descriptor pins the entry
// the path named at this moment, whatever is renamed or linked later.
Result<int> OpenPathWithoutLinks(const std::string& path);
// mkdir(2).
Result<int> MakeDirectory(const std::string& path, mode_t mode);
// umask(2): sets the file-creation mask and answers the previous one.
mode_t SetFileCreationMask(mode_t mask);

// Renames a file, replacing the target atomically.
Result<int> Rename(const std::string& from, const std::string& to);

// Durable files (state files written by replacing them whole, logs).
// fsync(2), restarted on EINTR: the file's data and size are on the disk when
// it succeeds. On a folder's descriptor it makes its entries durable.
Result<int> FileSync(int fd);
// fstat(2) of an open descriptor.
Result<struct stat> FileStatus(int fd);
// pread(2), restarted on EINTR: reads at `offset` without moving the file
// position.
Result<ssize_t> ReadAt(int fd, void* buffer, std::size_t size, off_t offset);

// Power management and sleep notices (logind lock descriptors, the bus
// watch, the time of recorded actions).
// fcntl(F_DUPFD_CLOEXEC): a close-on-exec copy of `fd` numbered 3 or above.
Result<int> DuplicateDescriptor(int fd);
// epoll_create1(2) with close-on-exec.
Result<int> EpollCreate();
// epoll_ctl(2): EPOLL_CTL_ADD, EPOLL_CTL_MOD or EPOLL_CTL_DEL of `fd` with
// `events` (level-triggered unless EPOLLET is or-ed in).
Result<int> EpollControl(int epoll_fd, int operation, int fd, std::uint32_t events);
// epoll_wait(2) without waiting: how many watched descriptors are ready. The
// events themselves are discarded.
Result<int> EpollTakeReady(int epoll_fd);
// epoll_wait(2) for up to `most` events; a negative timeout waits without
// limit. Restarted on EINTR with the time still left.
Result<int> EpollWait(int epoll_fd, struct epoll_event* events, int most, int timeout_ms);
// The wall clock (CLOCK_REALTIME) in whole seconds since 1970.
time_t WallClockSeconds();

// Local endpoints, bounded reads and accounts (the service's socket folder,
// state files, who may push).
// Reads a whole regular file of at most `limit` bytes; EFBIG when it is
// larger, and then no more than `limit` + 1 bytes were read; EINVAL, without
// waiting or reading, when the path names anything but a regular file (a
// FIFO, a device, a folder).
Result<std::string> ReadFileLimited(const std::string& path, std::size_t limit);
// chmod(2).
Result<int> ChangeMode(const std::string& path, mode_t mode);
// lchown(2): the owner of `path` itself (a link is not followed); the group
// is left as it is.
Result<int> ChangeOwner(const std::string& path, uid_t owner);
// rmdir(2).
Result<int> RemoveDirectory(const std::string& path);
// The group id of the group named `name` (getgrnam_r); ENOENT when none.
Result<gid_t> GroupId(const std::string& name);
// Whether the user `uid` belongs to group `gid`, as its primary group or as
// a supplementary one in the group database.
bool UserInGroup(uid_t uid, gid_t gid);
// Where a socket is bound (getsockname(2)); `length` is the address's size.
Result<int> SocketName(int fd, sockaddr_un& address, socklen_t& length);

// Network endpoints (the network UPS protocol).
// listen(2).
Result<int> Listen(int fd, int backlog);
// The local port of a bound IPv4 or IPv6 socket (getsockname(2)).
Result<int> SocketPort(int fd);
// The numeric address of a connected socket's peer (getpeername(2)), e.g.
// "127.0.0.1" or "::1".
Result<std::string> PeerAddress(int fd);
// Raises the soft limit of open descriptors to `wanted`, or to the hard
// limit when that is lower; the soft limit in force afterwards.
Result<long> RaiseDescriptorLimit(long wanted);

}  // namespace veltrix::system::posix::sys
