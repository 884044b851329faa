#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "daemon/PushAuthority.h"
#include "utility/Event.h"

namespace veltrix::kelvo::daemon {

// To the authorization worker: decide whether `subject` may perform each of
// `actions`; `admin_group` is the rule when no authority answers.
class AuthorizationCheckEvent : public utility::Event {
 public:
  static constexpr const char* kName = "AuthorizationCheckEvent";
  AuthorizationCheckEvent() : Event(kName) {}
  AuthorizationCheckEvent(std::uint64_t id, PushAuthority::Subject subject, std::vector<std::string> actions,
                          std::string admin_group)
      : Event(kName),
        id(id),
        subject(subject),
        actions(std::move(actions)),
        admin_group(std::move(admin_group)) {}

  std::uint64_t id = 0;
  PushAuthority::Subject subject;
  std::vector<std::string> actions;
  std::string admin_group;
};

}  // namespace veltrix::kelvo::daemon
