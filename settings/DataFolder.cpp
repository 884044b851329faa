/*
 * Works out the data folder anew on each Get. It tries a process-wide override held under a mutex,
 * then the AMBERVALE_DATA_DIR variable, then the directory of /proc/self/exe. Only the override is
 * stored; the variable and the link are read again on every call.
 */
#include "settings/DataFolder.h"

#include <cstdlib>
#include <mutex>

#include "system/posix/Syscall.h"

namespace veltrix::kelvo::daemon {
namespace {

namespace sys = veltrix::system::posix::sys;

// Function-local statics are built on first use, so the lock and the folder exist even when Get
// runs during another static initialiser.
std::mutex& OverrideLock() {
  static std::mutex lock;
  return lock;
}

// Guarded by OverrideLock().
std::string& OverrideFolder() {
  static std::string folder;
  return folder;
}

std::string WithTrailingSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder.push_back('/');
  return folder;
}

std::string ExecutableFolder() {
  auto link = sys::ReadLink("/proc/self/exe");
  // An unreadable link or a path without a slash gives an empty folder.
  if (!link.ok()) return std::string();
  auto slash = link.value.rfind('/');
  if (slash == std::string::npos) return std::string();
  // The slash is kept, so /opt/k/bin/kelvod gives /opt/k/bin/.
  return link.value.substr(0, slash + 1);
}

}  // namespace

// static
std::string DataFolder::Get() {
  {
    std::lock_guard<std::mutex> guard(OverrideLock());
    // The string is returned by value while the lock is held, so the caller keeps its copy even if
    // SetOverride runs next.
    if (!OverrideFolder().empty()) return OverrideFolder();
  }
  const char* from_environment = std::getenv("AMBERVALE_DATA_DIR");
  // An empty variable counts as unset and falls through to the executable's folder.
  if (from_environment != nullptr && *from_environment != '\0') return WithTrailingSlash(from_environment);
  return ExecutableFolder();
}

// static
void DataFolder::SetOverride(const std::string& folder) {
  std::lock_guard<std::mutex> guard(OverrideLock());
  OverrideFolder() = WithTrailingSlash(folder);
}

}  // namespace veltrix::kelvo::daemon
