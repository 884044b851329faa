#pragma once

#include <systemd/sd-bus.h>

#include <functional>
#include <mutex>
#include <string>

#include "system/PowerManagement.h"

namespace veltrix::system::posix {

// Power management through systemd-logind on the system bus
// (org.freedesktop.login1.Manager): CanHibernate, Hibernate(false) and
// PowerOff(false). One bus connection, opened on first use, serialised by a
// mutex because sd-bus is not thread-safe, and opened again after it broke.
// Any thread. Without a system bus, or when logind refuses, every operation
// answers false.
class LogindPowerManagement final : public PowerManagement {
 public:
  LogindPowerManagement();
  ~LogindPowerManagement() override;
  LogindPowerManagement(const LogindPowerManagement&) = delete;
  LogindPowerManagement& operator=(const LogindPowerManagement&) = delete;

  // CanHibernate answers anything but "na".
  bool IsHibernationSupported() override;
  // CanHibernate answers "yes" ("challenge" would need a password).
  bool IsHibernationAllowed() override;
  bool Hibernate() override;
  bool PowerOff() override;
  // Traced and answered false: logind keeps no hibernation reservation.
  bool ReserveHibernationFile(bool reserve) override;
  // Not kept: logind itself announces the sleep on the bus, where the
  // service's sleep listener hears it.
  void SetSleepNotice(SleepNotice) override {}

 private:
  // CanHibernate's answer, empty when the call failed.
  std::string CanHibernate();
  // Calls the manager's `method` with the argument false (no interaction).
  bool CallAction(const char* method);
  // Runs `call` on the connection, on a new one when the old one turned out
  // broken; false (traced) when it fails. Called with mutex_ held.
  bool Call(const char* method, const std::function<int(sd_bus*, sd_bus_error*)>& call);
  // The open connection, connecting first when needed; null without a bus.
  // Called with mutex_ held.
  sd_bus* Bus();

  std::mutex mutex_;
  sd_bus* bus_ = nullptr;
};

}  // namespace veltrix::system::posix
