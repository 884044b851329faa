#pragma once

#include <memory>
#include <vector>

#include "daemon/Service.h"
#include "utility/posix/MessageAdapter.h"

namespace veltrix::kelvo::daemon {

// kelvod run by systemd (Type=notify): reports readiness and stopping to the
// service manager, and SIGTERM is the stop control. Notifications reach the
// queue thread through the notification adaptor, among them the machine's
// sleep, resume and shutdown notices (Service's OnPowerBroadcast and
// OnShutdownNotice).
class SystemdService : public Service, public utility::posix::MessageAdapter {
 public:
  explicit SystemdService(
      std::vector<std::unique_ptr<utility::posix::NotificationSource>> sources = DefaultSources());

  using Service::Run;
  // Queue thread: reports readiness once the settings are read.
  void OnAppInit() override;
  // Queue thread: the stop control.
  long OnStopControl(int message, long wparam, long lparam);

  // Main thread, after Run returned.
  static void ReportStopped();
};

}  // namespace veltrix::kelvo::daemon
