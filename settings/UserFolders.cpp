#include "settings/UserFolders.h"

#include <cstdlib>
#include <sstream>
#include <string_view>

#include "system/posix/Syscall.h"

namespace veltrix::kelvo::daemon {
namespace {

namespace sys = veltrix::system::posix::sys;

constexpr char kDocumentsKey[] = "XDG_DOCUMENTS_DIR";

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

// Replaces a leading "$HOME" (alone or followed by "/") by `home`. Answers
// empty when the folder needs the home but it is unknown, or when the result
// is not absolute: the user-dirs format allows only those two forms.
std::string ExpandHome(const std::string& folder, const std::string& home) {
  std::string expanded = folder;
  constexpr std::string_view kHome = "$HOME";
  if (folder.compare(0, kHome.size(), kHome) == 0 && (folder.size() == kHome.size() || folder[kHome.size()] == '/')) {
    if (home.empty()) return std::string();
    expanded = home + folder.substr(kHome.size());
  }
  if (expanded.empty() || expanded.front() != '/') return std::string();
  while (expanded.size() > 1 && expanded.back() == '/') expanded.pop_back();
  return expanded;
}

// The value of a shell assignment: a double-quoted word with backslash
// escapes, or a bare word up to the first blank.
std::string AssignedValue(const std::string& text) {
  std::string value;
  if (!text.empty() && text.front() == '"') {
    for (std::size_t i = 1; i < text.size() && text[i] != '"'; ++i) {
      if (text[i] == '\\' && i + 1 < text.size()) ++i;
      value.push_back(text[i]);
    }
    return value;
  }
  std::istringstream(text) >> value;
  return value;
}

}  // namespace

// static
std::string UserFolders::ParseDocumentsDir(const std::string& user_dirs, const std::string& home) {
  std::string found;
  bool seen = false;
  std::istringstream lines(user_dirs);
  std::string line;
  while (std::getline(lines, line)) {
    auto start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    std::string_view rest(line);
    rest.remove_prefix(start);
    constexpr std::string_view kKey = kDocumentsKey;
    if (rest.substr(0, kKey.size()) != kKey || rest.substr(kKey.size(), 1) != "=") continue;
    found = AssignedValue(std::string(rest.substr(kKey.size() + 1)));
    seen = true;
  }
  return seen ? ExpandHome(found, home) : std::string();
}

// static
std::string UserFolders::GetDocumentsFolder() {
  const std::string home = Environment("HOME");

  std::string from_environment = ExpandHome(Environment(kDocumentsKey), home);
  if (!from_environment.empty()) return from_environment;

  std::string config_home = Environment("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is invalid and must be ignored.
  if (config_home.empty() || config_home.front() != '/') config_home = home.empty() ? "" : home + "/.config";
  if (!config_home.empty()) {
    auto user_dirs = sys::ReadFile(config_home + "/user-dirs.dirs");
    if (user_dirs.ok()) {
      std::string documents = ParseDocumentsDir(user_dirs.value, home);
      if (!documents.empty()) return documents;
    }
  }

  if (home.empty()) return std::string();
  return ExpandHome(home + "/Documents", home);
}

}  // namespace veltrix::kelvo::daemon
