/*
 * Builds the ordered list of folders that may hold help topics and returns the first regular file
 * named by the topic in them. Find feeds in this program's folder, read from /proc/self/exe, and
 * the AMBERVALE_HELP_DIR variable.
 */
#include "client/HelpFiles.h"

#include <sys/stat.h>

#include <cstdlib>

#include "system/posix/Syscall.h"

namespace veltrix::kelvo::client {

namespace sys = veltrix::system::posix::sys;

// static
std::vector<std::string> HelpFiles::Folders(const std::string& program_folder, const char* own_folder) {
  std::vector<std::string> folders;
  // An unset or empty variable adds no folder.
  if (own_folder != nullptr && *own_folder != '\0') folders.push_back(std::string(own_folder) + "/");
  if (!program_folder.empty()) {
    for (const char* sub : {"help/", "../help/", "../share/ambervale/help/"}) folders.push_back(program_folder + sub);
  }
  folders.push_back("/usr/share/ambervale/help/");
  return folders;
}

// static
std::string HelpFiles::FindIn(const std::string& topic, const std::vector<std::string>& folders) {
  // A topic with a slash is refused, so a name such as ../help/x cannot reach outside the folders.
  if (topic.empty() || topic.find('/') != std::string::npos) return {};
  for (const auto& folder : folders) {
    std::string path = folder + topic;
    auto info = sys::StatPath(path);
    // Failed stats and directories are skipped; the first match wins.
    if (info.ok() && S_ISREG(info.value.st_mode)) return path;
  }
  return {};
}

// static
std::string HelpFiles::Find(const std::string& topic) {
  return FindIn(topic, Folders(ProgramFolder(), std::getenv("AMBERVALE_HELP_DIR")));
}

// static
std::string HelpFiles::ProgramFolder() {
  auto link = sys::ReadLink("/proc/self/exe");
  if (!link.ok()) return {};
  auto slash = link.value.find_last_of('/');
  // Keeps the trailing slash, so /opt/kelvo/kelvo gives /opt/kelvo/.
  return slash == std::string::npos ? std::string() : link.value.substr(0, slash + 1);
}

}  // namespace veltrix::kelvo::client
