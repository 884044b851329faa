#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace veltrix::kelvo::assist {

// The users who have a desktop session on the machine now, each with the
// runtime folder of its sessions (XDG_RUNTIME_DIR). The thread that created
// the object calls it.
class SessionList {
 public:
  struct User {
    uid_t uid = 0;
    gid_t gid = 0;
    std::string runtime_folder;
  };
  virtual ~SessionList() = default;
  virtual std::vector<User> Users() = 0;
};

}  // namespace veltrix::kelvo::assist
