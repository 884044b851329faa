/*
 * Runs the Service under systemd. The constructor binds the end-session message to OnStopControl
 * and power, shutdown and time-change messages to Service's handlers, then starts the adaptor.
 * OnAppInit reports readiness to the service manager after Service's own start-up, and
 * OnStopControl reports stopping and stops the service.
 */
#include "daemon/SystemdService.h"

#include <systemd/sd-daemon.h>

#include "system/DebugLogger.h"
#include "utility/posix/Message.h"

namespace veltrix::kelvo::daemon {

using utility::posix::Message;

SystemdService::SystemdService(std::vector<std::unique_ptr<utility::posix::NotificationSource>> sources)
    : MessageAdapter(GetEventQueue(), std::move(sources)) {
  // Bound before the sources are watched, so an early SIGTERM is not lost.
  BindMessage(Message::kEndSession, this, &SystemdService::OnStopControl);
  // Binding through a Service pointer takes the handlers as Service's members, as BindMessage
  // requires for them.
  Service* service = this;
  BindMessage(Message::kPowerBroadcast, service, &Service::OnPowerBroadcast);
  BindMessage(Message::kShutdownNotice, service, &Service::OnShutdownNotice);
  BindMessage(Message::kTimeChange, service, &Service::OnTimeChange);
  MessageAdapter::Start();
}

void SystemdService::OnAppInit() {
  Service::OnAppInit();
  // Sent only after Service::OnAppInit has returned, so the manager sees the service as ready only
  // once that start-up work is done.
  sd_notify(0, "READY=1\nSTATUS=Watching for a UPS");
  system::DebugLogger::Instance().Log("OnAppInit(): reported ready to the service manager");
}

long SystemdService::OnStopControl(int, long, long) {
  system::DebugLogger::Instance().Log("OnStopControl(): stop requested");
  sd_notify(0, "STOPPING=1");
  Stop();
  return 0;
}

// static
void SystemdService::ReportStopped() { sd_notify(0, "STATUS=Stopped"); }

}  // namespace veltrix::kelvo::daemon
