#pragma once

#include <string>

#include "daemon/PushAuthority.h"

typedef struct sd_bus sd_bus;

namespace veltrix::kelvo::daemon::posix {

// polkit's CheckAuthorization over the system bus (sd-bus; the bus address
// follows DBUS_SYSTEM_BUS_ADDRESS), with the sender as a "unix-process"
// subject and no user interaction: a daemon cannot show a password dialog,
// and polkit answers at once from the policy. One connection, opened on
// first use and again after it fails. Each call waits at most `timeout_ms`.
// kUnavailable only when there is no bus or nobody owns polkit's name on it;
// a polkit that answers late, fails or drops the call refuses.
// Not thread-safe: one worker thread owns it.
class PolkitAuthority final : public PushAuthority {
 public:
  static constexpr unsigned kTimeoutMs = 5000;

  explicit PolkitAuthority(unsigned timeout_ms = kTimeoutMs) : timeout_ms_(timeout_ms) {}
  ~PolkitAuthority() override;
  PolkitAuthority(const PolkitAuthority&) = delete;
  PolkitAuthority& operator=(const PolkitAuthority&) = delete;

  Answer Check(const Subject& subject, const std::string& action) override;

 private:
  bool Connect();
  // One call; `dropped` tells that the connection was found closed.
  Answer Ask(const Subject& subject, const std::string& action, bool& dropped);

  const unsigned timeout_ms_;
  sd_bus* bus_ = nullptr;
};

}  // namespace veltrix::kelvo::daemon::posix
