/*
 * Resolves the user's settings folder from the environment, choosing the first of three variables
 * that gives an absolute path, and appends a trailing slash. PathOf joins a name onto that folder.
 * Ensure creates the folder level by level and then confirms it is a directory.
 */
#include "usersettings/UserFolder.h"

#include <cerrno>
#include <cstdlib>

#include "system/posix/Syscall.h"

namespace veltrix::kelvo::ui {
namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  // An unset variable and an empty one both come back as "", and both are skipped.
  return value ? value : "";
}

std::string WithSlash(std::string folder) {
  // "/h" becomes "/h/", while "/h/" and "" stay as they are.
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace

// static
std::string UserFolder::Get() {
  std::string own = Env("AMBERVALE_CONFIG_DIR");
  if (!own.empty()) return WithSlash(own);
  // The XDG rules: a relative XDG_CONFIG_HOME is invalid and ignored.
  std::string config = Env("XDG_CONFIG_HOME");
  // "/x/" gives "/x/ambervale/", while "relative" falls through to HOME.
  if (!config.empty() && config[0] == '/') return WithSlash(config) + "ambervale/";
  std::string home = Env("HOME");
  if (!home.empty() && home[0] == '/') return WithSlash(home) + ".config/ambervale/";
  return {};
}

// static
std::string UserFolder::PathOf(const std::string& name) {
  std::string folder = Get();
  return folder.empty() ? std::string() : folder + name;
}

// static
bool UserFolder::Ensure() {
  std::string folder = Get();
  if (folder.empty()) return false;
  namespace sys = veltrix::system::posix::sys;
  // The folder ends in "/", so its last level is created too: "/h/.config/ambervale/" makes "/h",
  // "/h/.config" and "/h/.config/ambervale".
  for (std::size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1)) {
    auto made = sys::MakeDirectory(folder.substr(0, slash), 0700);
    if (!made.ok() && made.error != EEXIST) return false;
  }
  // EEXIST is also returned when a plain file holds the name, so the final stat confirms a
  // directory.
  auto info = sys::StatPath(folder);
  return info.ok() && S_ISDIR(info.value.st_mode);
}

}  // namespace veltrix::kelvo::ui
