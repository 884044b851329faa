#include "docguard/Logger.h"

#include "docguard/posix/Syscall.h"

namespace veltrix::docguard {

void Logger::Reset() {
  if (enabled_) posix::sys::Unlink(path_);
}

void Logger::Write(int level, const std::string& message) {
  if (!enabled_ || level > level_) return;
  posix::sys::AppendToFile(path_, message + "\n");
}

}  // namespace veltrix::docguard
