#include "daemon/BackgroundService.h"

#include <cstdint>

#include "system/DebugLogger.h"
#include "utility/StopQueueEvent.h"
#include "utility/posix/Message.h"

namespace veltrix::kelvo::daemon {

using utility::posix::Message;

BackgroundService::BackgroundService(std::vector<std::unique_ptr<utility::posix::NotificationSource>> sources)
    : MessageAdapter(GetEventQueue(), std::move(sources)) {
  // Bound before the sources are watched: a stop request that comes during
  // start-up is handled once the queue runs, not lost.
  BindMessage(Message::kEndSession, this, &BackgroundService::OnEndSession);
  Service* service = this;
  BindMessage(Message::kPowerBroadcast, service, &Service::OnPowerBroadcast);
  BindMessage(Message::kShutdownNotice, service, &Service::OnShutdownNotice);
  BindMessage(Message::kTimeChange, service, &Service::OnTimeChange);
  MessageAdapter::Start();
}

void BackgroundService::OnAppInit() { Service::OnAppInit(); }

long BackgroundService::OnEndSession(int, long wparam, long lparam) {
  // The log-off flag is the top bit of the 32-bit parameter.
  if (static_cast<std::int32_t>(lparam) < 0 || wparam == 0) return 0;
  system::DebugLogger::Instance().Log("OnEndSession(): the session ends, stopping");
  OnBeforeEnterSuspend();
  PostEvent(utility::StopQueueEvent());
  return 0;
}

}  // namespace veltrix::kelvo::daemon
