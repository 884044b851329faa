#pragma once

// docguard's one layer of system calls: it stands apart from the runtime
// library of the other programs, so it keeps its own. Every wrapper retries
// EINTR where a retry is right, opens descriptors close-on-exec and reports
// failure as an error number in the result; nothing above it reads errno.
// Any thread may call these.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace veltrix::docguard::posix::sys {

template <typename T>
struct Result {
  T value{};
  int error = 0;
  bool ok() const { return error == 0; }
};

std::string ErrorText(int error);

// Files and folders.
Result<int> Unlink(const std::string& path);
// mkdir(2) of one level; EEXIST is reported, the caller decides.
Result<int> MakeDirectory(const std::string& path, mode_t mode);
Result<std::vector<std::string>> ListDirectory(const std::string& path);
// Appends `text` to `path` (created 0600 when missing), opening and closing it.
Result<int> AppendToFile(const std::string& path, const std::string& text);
Result<std::string> ReadFile(const std::string& path, std::size_t limit);
Result<std::string> ReadLink(const std::string& path);
Result<std::string> RealPath(const std::string& path);
Result<struct stat> StatPath(const std::string& path);

// A new private folder named `prefix` + six random characters.
Result<std::string> MakeTemporaryDirectory(const std::string& prefix);

// Processes.
pid_t GetProcessId();
uid_t GetRealUserId();
uid_t GetEffectiveUserId();
Result<std::string> HostName();
Result<int> PidFdOpen(pid_t pid);
// pidfd_send_signal(2); signal 0 only checks that the process lives.
Result<int> PidFdSignal(int pidfd, int signal);
Result<int> Close(int fd);
// Starts `argv` (searched on PATH) with `environment` laid over this
// process's own (an empty value removes the variable). `keep_fd`, when not
// -1, is handed to the child under the same number.
Result<pid_t> Spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment,
                    int keep_fd = -1);
// Waits for a child of this process: its exit code, or -1 when a signal ended
// it; value -2 when `wait_ms` passed first (0: only look).
Result<int> WaitChild(pid_t pid, int wait_ms);
Result<int> Kill(pid_t pid, int signal);
// Waits up to `wait_ms` for `fd` to become readable (a pidfd: the process
// ended): value 1 when it did, 0 when the time ran out.
Result<int> WaitReadable(int fd, int wait_ms);
// A pipe, both ends close-on-exec.
Result<std::vector<int>> Pipe();
// Reads what arrives on `fd` until a newline or `wait_ms`.
Result<std::string> ReadLine(int fd, int wait_ms);

// Makes `signal` end the process at once with `exit_code`, after appending
// `line` to `log_path` (when not empty). Nothing else runs after the signal
// arrives. Unblocks the signal, which a parent may have left blocked.
Result<int> ExitOnSignal(int signal, const std::string& log_path, const std::string& line, int exit_code);

// The stream sockets bound to the Unix socket `path` (sock_diag): the
// listening ones by inode, and the inodes of the client ends connected to it.
struct UnixSocketEnds {
  std::vector<unsigned long> listening;
  std::vector<unsigned long> clients;
};
Result<UnixSocketEnds> UnixSocketUsers(const std::string& path);

// The monotonic clock in milliseconds.
std::uint64_t MonotonicMilliseconds();
void SleepMilliseconds(int ms);

}  // namespace veltrix::docguard::posix::sys
