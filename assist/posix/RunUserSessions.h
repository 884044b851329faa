#pragma once

#include <string>

#include "assist/SessionList.h"

namespace veltrix::kelvo::assist::posix {

// The users with a session, from the per-user runtime folders that logind
// keeps while a user is logged in (/run/user/UID, or the folder named by
// $AMBERVALE_USER_RUNTIME_ROOT). A folder counts only when its name is the
// number of the user that owns it. A caller that is not root sees only
// itself. The thread that created it calls it.
class RunUserSessions final : public SessionList {
 public:
  RunUserSessions(std::string root, uid_t own_uid);
  static std::string RootFromEnvironment();
  std::vector<User> Users() override;

 private:
  std::string root_;
  uid_t own_uid_;
};

}  // namespace veltrix::kelvo::assist::posix
