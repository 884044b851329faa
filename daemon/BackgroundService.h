#pragma once

#include <memory>
#include <vector>

#include "daemon/Service.h"
#include "utility/posix/MessageAdapter.h"

namespace veltrix::kelvo::daemon {

// kelvod started by hand or by a desktop session: one instance at a time
// (the service socket guards it), ended by the end of the session (SIGTERM,
// SIGINT, SIGHUP, or "kelvod -stop"). Operating-system notifications reach
// the queue thread through the notification adaptor: the end of the session,
// and the machine's sleep, resume and shutdown notices (Service's
// OnPowerBroadcast and OnShutdownNotice).
class BackgroundService : public Service, public utility::posix::MessageAdapter {
 public:
  explicit BackgroundService(
      std::vector<std::unique_ptr<utility::posix::NotificationSource>> sources = DefaultSources());

  using Service::Run;
  void OnAppInit() override;

  // Queue thread. A log-off (lparam negative) or a session that does not end
  // (wparam 0) changes nothing; otherwise the service freezes as before a
  // suspend (closing the running power-condition record) and stops.
  long OnEndSession(int message, long wparam, long lparam);
};

}  // namespace veltrix::kelvo::daemon
