#pragma once

#include <map>
#include <string>
#include <systemd/sd-bus.h>

#include "assist/SystemManager.h"

namespace veltrix::kelvo::assist::posix {

// systemd's manager (org.freedesktop.systemd1) on the system bus
// (DBUS_SYSTEM_BUS_ADDRESS, when set, names the bus). Enable and Disable
// change the unit's links and reload the manager; Start and Stop queue a job
// ("replace") and wait for its removal, up to `job_timeout_ms`; a job that
// ends other than "done" is a failure. The thread that created it calls it.
class SdBusSystemManager final : public SystemManager {
 public:
  explicit SdBusSystemManager(int job_timeout_ms = 90000);
  ~SdBusSystemManager() override;
  SdBusSystemManager(const SdBusSystemManager&) = delete;
  SdBusSystemManager& operator=(const SdBusSystemManager&) = delete;

  bool IsConnected() const { return bus_ != nullptr; }
  // The last failure, for the log.
  const std::string& Problem() const { return problem_; }

  bool Enable(const std::string& unit) override;
  bool Disable(const std::string& unit) override;
  bool Start(const std::string& unit) override;
  bool Stop(const std::string& unit) override;

 private:
  bool RunJob(const char* method, const std::string& unit);
  bool Reload();
  bool Fail(const std::string& what, const sd_bus_error& error, int result);
  static int OnJobRemoved(sd_bus_message* message, void* data, sd_bus_error* error);

  sd_bus* bus_ = nullptr;
  sd_bus_slot* match_ = nullptr;
  int job_timeout_ms_;
  std::map<std::string, std::string> removed_jobs_;  // job path -> result
  std::string problem_;
};

}  // namespace veltrix::kelvo::assist::posix
