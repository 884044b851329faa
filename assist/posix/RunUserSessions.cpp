/*
 * Finds the users with a session by listing the runtime root in sorted order and keeping each
 * directory whose name is all digits and equals the text of its owner's uid. When own_uid_ is not
 * 0, only folders owned by that uid are kept. A root that cannot be listed gives an empty list.
 */
#include "assist/posix/RunUserSessions.h"

#include <sys/stat.h>

#include <algorithm>

#include "assist/posix/EnvironmentValue.h"
#include "system/posix/Syscall.h"

namespace veltrix::kelvo::assist::posix {

namespace sys = system::posix::sys;

RunUserSessions::RunUserSessions(std::string root, uid_t own_uid) : root_(std::move(root)), own_uid_(own_uid) {}

// static
std::string RunUserSessions::RootFromEnvironment() {
  return EnvironmentValue::Get("AMBERVALE_USER_RUNTIME_ROOT", "/run/user");
}

std::vector<SessionList::User> RunUserSessions::Users() {
  std::vector<User> users;
  auto names = sys::ListDirectory(root_);
  if (!names.ok()) return users;
  // Sorting by text makes the result's order stable, for example "1000" before "999".
  std::sort(names.value.begin(), names.value.end());
  for (const std::string& name : names.value) {
    // Ten digits is as long as a 32-bit uid prints (4294967295); names such as "gdm" are skipped
    // here.
    if (name.empty() || name.size() > 10 || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    const std::string folder = root_ + "/" + name;
    auto status = sys::LinkStatus(folder);
    if (!status.ok() || !S_ISDIR(status.value.st_mode)) continue;
    // Comparing text rejects "0100" for uid 100 as well as a folder named after another user.
    if (std::to_string(status.value.st_uid) != name) continue;
    if (own_uid_ != 0 && status.value.st_uid != own_uid_) continue;
    users.push_back(User{status.value.st_uid, status.value.st_gid, folder});
  }
  return users;
}

}  // namespace veltrix::kelvo::assist::posix
