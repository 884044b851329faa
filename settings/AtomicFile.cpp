#include "settings/AtomicFile.h"

#include <fcntl.h>

#include <cerrno>

#include "system/posix/Syscall.h"

namespace veltrix::kelvo::daemon {
namespace {

namespace sys = veltrix::system::posix::sys;

bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    auto written = sys::Write(fd, text.data() + done, text.size() - done);
    if (!written.ok() || written.value <= 0) return false;
    done += static_cast<std::size_t>(written.value);
  }
  return true;
}

// The folder holding `path`, as open(2) takes it.
std::string FolderOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool SyncFolder(const std::string& path) {
  auto folder = sys::Open(FolderOf(path), O_RDONLY | O_DIRECTORY);
  if (!folder.ok()) return false;
  bool synced = sys::FileSync(folder.value).ok();
  sys::Close(folder.value);
  return synced;
}

}  // namespace

// static
bool AtomicFile::Write(const std::string& path, const std::string& content) {
  return Write(path, content, path + ".tmp");
}

// static
bool AtomicFile::Write(const std::string& path, const std::string& content, const std::string& temporary) {
  // A leftover of an earlier crash, or a link planted there, is removed so
  // that the exclusive create below makes a fresh file of our own.
  auto removed = sys::Unlink(temporary);
  if (!removed.ok() && removed.error != ENOENT) return false;

  auto fd = sys::Open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0644);
  if (!fd.ok()) return false;
  bool written = WriteAll(fd.value, content) && sys::FileSync(fd.value).ok();
  bool closed = sys::Close(fd.value).ok();
  if (!written || !closed || !sys::Rename(temporary, path).ok()) {
    sys::Unlink(temporary);
    return false;
  }
  return SyncFolder(path);
}

}  // namespace veltrix::kelvo::daemon
