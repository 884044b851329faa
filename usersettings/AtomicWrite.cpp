/*
 * Creates every missing parent folder of the path (mode 0700) before handing the content to
 * AtomicFile, so a fresh settings folder needs no separate setup.
 */
#include "usersettings/AtomicWrite.h"

#include <cerrno>

#include "settings/AtomicFile.h"
#include "system/posix/Syscall.h"

namespace veltrix::kelvo::ui {

// static
bool AtomicWrite::Write(const std::string& path, const std::string& content) {
  namespace sys = veltrix::system::posix::sys;
  // The search starts at index 1, so a leading slash never yields an empty prefix; "/a/b/f.xml"
  // makes "/a" then "/a/b", never the file itself.
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    auto made = sys::MakeDirectory(path.substr(0, slash), 0700);
    // EEXIST counts as success, so folders that already exist pass.
    if (!made.ok() && made.error != EEXIST) return false;
  }
  return daemon::AtomicFile::Write(path, content);
}

}  // namespace veltrix::kelvo::ui
