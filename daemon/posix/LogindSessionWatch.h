#pragma once

#include "daemon/SessionWatch.h"

struct sd_login_monitor;

namespace veltrix::kelvo::daemon::posix {

// The active session's user as systemd-logind records it (sd-login): the
// user of the active session of the first seat that has one. Changes of
// sessions make the descriptor readable. Queue thread only.
class LogindSessionWatch final : public SessionWatch {
 public:
  LogindSessionWatch();
  ~LogindSessionWatch() override;
  LogindSessionWatch(const LogindSessionWatch&) = delete;
  LogindSessionWatch& operator=(const LogindSessionWatch&) = delete;

  std::optional<std::uint32_t> ActiveUser() override;
  int GetDescriptor() const override;
  void Acknowledge() override;

 private:
  sd_login_monitor* monitor_ = nullptr;
};

}  // namespace veltrix::kelvo::daemon::posix
