/*
 * Resolves a program name to a full path. The constructor fills in file-system checks where none
 * are given and makes the own folder end in "/". Find tries the own folder, then the build tree,
 * then the absolute PATH entries.
 */
#include "tray/ProgramFinder.h"

#include <sys/stat.h>

#include <cstdlib>

#include "system/posix/Syscall.h"

namespace veltrix::kelvo::tray {

namespace sys = system::posix::sys;

namespace {

bool FileIsExecutable(const std::string& path) {
  auto status = sys::StatPath(path);
  // Any of the owner, group or other execute bits counts; stat follows symbolic links.
  return status.ok() && S_ISREG(status.value.st_mode) && (status.value.st_mode & 0111) != 0;
}

bool PathExists(const std::string& path) { return sys::StatPath(path).ok(); }

}  // namespace

ProgramFinder::ProgramFinder(std::string own_folder, std::string search_path, IsExecutable is_executable,
                             Exists exists)
    : own_folder_(std::move(own_folder)),
      search_path_(std::move(search_path)),
      is_executable_(is_executable ? std::move(is_executable) : FileIsExecutable),
      exists_(exists ? std::move(exists) : PathExists) {
  // "…/bin" becomes "…/bin/", so Find can append the name directly.
  if (!own_folder_.empty() && own_folder_.back() != '/') own_folder_ += '/';
}

ProgramFinder ProgramFinder::ForThisProcess(const std::string& own_folder) {
  const char* path = std::getenv("PATH");
  // An unset PATH counts as empty, which leaves only the own folder and the build tree.
  return ProgramFinder(own_folder, path != nullptr ? path : "");
}

std::string ProgramFinder::Find(const std::string& name, const std::string& tree_folder) const {
  // An empty name, or one with a slash such as "../bin/kelvo", is never resolved.
  if (name.empty() || name.find('/') != std::string::npos) return "";
  // The own folder and the build tree are consulted only when the own folder is absolute.
  if (!own_folder_.empty() && own_folder_.front() == '/') {
    if (is_executable_(own_folder_ + name)) return own_folder_ + name;
    // The parent of the own folder, ending in "/".
    const std::string tree = own_folder_.substr(0, own_folder_.rfind('/', own_folder_.size() - 2) + 1);
    if (!tree_folder.empty() && exists_(tree + "CMakeCache.txt")) {
      const std::string candidate = tree + tree_folder + "/" + name;
      if (is_executable_(candidate)) return candidate;
    }
  }
  std::size_t begin = 0;
  // The <= bound also visits the empty entry after a trailing colon. "/a::b" yields "/a/", then ""
  // and "b", both of which are skipped.
  while (begin <= search_path_.size()) {
    std::size_t end = search_path_.find(':', begin);
    if (end == std::string::npos) end = search_path_.size();
    std::string folder = search_path_.substr(begin, end - begin);
    begin = end + 1;
    if (folder.empty() || folder.front() != '/') continue;
    if (folder.back() != '/') folder += '/';
    if (is_executable_(folder + name)) return folder + name;
  }
  return "";
}

}  // namespace veltrix::kelvo::tray
