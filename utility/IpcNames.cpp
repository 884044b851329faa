/*
 * Builds the service's socket paths from the environment. AMBERVALE_IPC_DIR takes precedence, then
 * AMBERVALE_IPC_NAMESPACE under TMPDIR, then the fixed default. An empty folder makes both socket
 * paths empty.
 */
#include "utility/IpcNames.h"

#include <cstdlib>

namespace veltrix::utility {

namespace {

// A variable that is set but empty counts as unset.
const char* Variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

}  // namespace

// static
std::string IpcNames::Folder() {
  if (const char* folder = Variable("AMBERVALE_IPC_DIR")) {
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
  }
  if (const char* name_space = Variable("AMBERVALE_IPC_NAMESPACE")) {
    // A name such as ".." or "a/b" gives an empty folder rather than falling back to the default,
    // so callers get no socket path at all.
    if (!IsPlainName(name_space)) return std::string();
    const char* tmp = Variable("TMPDIR");
    std::string base = tmp != nullptr ? tmp : "/tmp";
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return base + "/" + name_space;
  }
  return kDefaultFolder;
}

// static
bool IpcNames::IsPlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// static
std::string IpcNames::Server() {
  std::string folder = Folder();
  return folder.empty() ? folder : folder + "/" + kSocketName;
}

// static
std::string IpcNames::PriorityServer() {
  std::string folder = Folder();
  return folder.empty() ? folder : folder + "/" + kPrioritySocketName;
}

}  // namespace veltrix::utility
