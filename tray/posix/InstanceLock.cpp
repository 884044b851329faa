/*
 * Keeps one tray process per user and session. Name picks a path in a folder that only this user
 * can write. The constructor takes flock on "<name>.lock" and listens on "<name>.socket", and
 * StopHolder reaches the holder through that socket. Whether a lock is held is asked of the kernel
 * by trying flock, not by looking for files, so a holder that crashed leaves no lock behind.
 */
#include "tray/posix/InstanceLock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "system/posix/Syscall.h"
#include "system/DebugLogger.h"
#include "utility/IpcNames.h"

namespace veltrix::kelvo::tray::posix {

namespace sys = system::posix::sys;

namespace {

void Log(const std::string& text) { system::DebugLogger::Instance().Log("tray: " + text); }

// A folder that this user owns, not a link, that no one else may write to
// (and, when `private_only`, may not even enter).
bool IsOwnFolder(const std::string& path, bool private_only) {
  auto status = sys::LinkStatus(path);
  if (!status.ok() || !S_ISDIR(status.value.st_mode)) return false;
  if (status.value.st_uid != sys::GetEffectiveUserId()) return false;
  // The runtime folder may still be readable by group or others (mask 022). The fallback folder
  // must give them no access at all (mask 077).
  return (status.value.st_mode & (private_only ? 077 : 022)) == 0;
}

// Only letters, digits, "-" and "_" of `text` go into a file name.
std::string Clean(const std::string& text) {
  std::string clean;
  for (char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_') {
      clean += c;
    }
  }
  return clean;
}

// Whether someone holds the lock file `path`: it exists and cannot be locked.
bool IsLocked(const std::string& path) {
  auto fd = sys::Open(path, O_RDONLY | O_NOFOLLOW);
  if (!fd.ok()) return false;
  // A successful probe takes the lock itself for a moment, and closing the descriptor releases it
  // again. A missing file counts as unlocked.
  const bool locked = !sys::Flock(fd.value, LOCK_EX | LOCK_NB).ok();
  sys::Close(fd.value);
  return locked;
}

}  // namespace

std::string InstanceLock::Folder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/' && IsOwnFolder(runtime, false)) {
    std::string folder = runtime;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  // With TMPDIR "/var/tmp/" and uid 1000, the folder becomes "/var/tmp/ambervale-1000".
  folder += "/ambervale-" + std::to_string(sys::GetEffectiveUserId());
  // The result is ignored: an existing folder is fine, and the ownership and mode check below
  // decides either way.
  sys::MakeDirectory(folder, 0700);
  if (IsOwnFolder(folder, true)) return folder;
  Log("no private runtime folder: " + folder + " is not this user's own");
  return "";
}

std::string InstanceLock::Name() {
  const std::string folder = Folder();
  if (folder.empty()) return "";
  std::string name = folder + "/kelvouser";
  const std::string ipc = utility::IpcNames::Folder();
  if (ipc != utility::IpcNames::kDefaultFolder) {
    char hash[17];
    // Sixteen zero-padded hex digits plus the terminator fill the 17 bytes.
    std::snprintf(hash, sizeof hash, "%016zx", std::hash<std::string>{}(ipc));
    name += std::string("-") + hash;
  }
  const char* session = std::getenv("XDG_SESSION_ID");
  // A suffix is added only when cleaning leaves something. For example, "c7" adds ".c7", while an
  // ID made only of punctuation adds nothing.
  if (session != nullptr && !Clean(session).empty()) name += "." + Clean(session);
  return name;
}

InstanceLock::InstanceLock(const std::string& name) {
  if (name.empty()) return;
  auto fd = sys::Open(name + ".lock", O_RDWR | O_CREAT | O_NOFOLLOW, 0600);
  if (!fd.ok()) {
    Log("the instance lock " + name + ".lock cannot be opened");
    return;
  }
  if (!sys::Flock(fd.value, LOCK_EX | LOCK_NB).ok()) {
    sys::Close(fd.value);
    return;
  }
  lock_fd_ = fd.value;
  // Held: a socket left by an instance that crashed is ours to replace.
  socket_path_ = name + ".socket";
  sys::Unlink(socket_path_);
  auto listening = sys::ListenLocal(socket_path_, SOCK_STREAM, 4);
  if (listening.ok()) {
    socket_fd_ = listening.value;
  } else {
    Log("the instance socket " + socket_path_ + " cannot be made; -stop cannot reach this instance");
    socket_path_.clear();
  }
}

InstanceLock::~InstanceLock() {
  if (socket_fd_ >= 0) {
    sys::Close(socket_fd_);
    // The socket is unlinked while the lock is still held. If the lock were released first, a new
    // holder could make its own socket and then lose it to this unlink.
    sys::Unlink(socket_path_);
  }
  // The lock file stays: removing it would let two processes lock two files.
  if (lock_fd_ >= 0) sys::Close(lock_fd_);
}

bool InstanceLock::StopHolder(const std::string& name) {
  // No name or no holder means there is nothing to stop, which counts as success.
  if (name.empty() || !IsLocked(name + ".lock")) return true;
  auto connection = sys::ConnectLocal(name + ".socket", SOCK_STREAM | SOCK_NONBLOCK);
  if (!connection.ok()) {
    Log("the running instance cannot be reached");
    return false;
  }
  auto peer = sys::PeerCredentials(connection.value);
  sys::Close(connection.value);
  if (!peer.ok() || peer.value.pid <= 0) return false;
  if (peer.value.uid != sys::GetEffectiveUserId()) {
    Log("the instance socket belongs to user " + std::to_string(peer.value.uid) + ": not signalled");
    return false;
  }
  if (!sys::Kill(peer.value.pid, SIGTERM).ok()) return false;
  // Up to 200 checks, 25 ms apart, give 5 s in all. The loop ends early once the lock is free.
  for (int i = 0; i < 200 && IsLocked(name + ".lock"); ++i) sys::SleepFor(25000);
  return !IsLocked(name + ".lock");
}

}  // namespace veltrix::kelvo::tray::posix
