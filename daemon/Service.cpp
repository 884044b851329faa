#include "daemon/Service.h"

#include "daemon/AppInitEvent.h"
#include "daemon/DataFolder.h"
#include "daemon/IpcReceiveEvent.h"
#include "daemon/SynchronizeEvent.h"
#include "daemon/TrivialNumberedEvent.h"
#include "ups/concise/DummyUps.h"
#include "utility/DebugLogger.h"
#include "utility/ProcessIdTarget.h"
#include "utility/StopQueueEvent.h"
#include "utility/Timer.h"

namespace veltrix::kelvo::daemon {

using utility::DebugLogger;

Service::Service()
    : TimerEventAdaptor(GetEventQueue()),
      ups_(std::make_shared<ups::concise::DummyUps>()),
      ipc_(std::make_unique<utility::posix::IpcImp>(this, true)) {
  timer_ids_.fill(utility::Timer::kNoTimer);
}

Service::~Service() {
  // The receiver thread ends first, so no request arrives during teardown.
  ipc_.reset();
  for (int& id : timer_ids_) {
    if (id != utility::Timer::kNoTimer) KillTimer(id);
    id = utility::Timer::kNoTimer;
  }
}

void Service::Run() {
  RegisterHandler(TrivialNumberedEvent(), &Service::HandleNumbered);
  RegisterHandler(SynchronizeEvent(), &Service::HandleSynchronize);
  RegisterHandler(AppInitEvent(), &Service::HandleAppInit);
  RegisterHandler(IpcReceiveEvent(), &Service::HandleRequest);
  PostEvent(AppInitEvent());
  RunQueue();
  DebugLogger::Instance().Log("Service::Run(): queue stopped");
}

bool Service::Stop() {
  PostEvent(utility::StopQueueEvent());
  return true;
}

void Service::OnAppInit() {
  DebugLogger& log = DebugLogger::Instance();
  log.Log("Program started*********************************************");
  const std::string folder = DataFolder::Get();
  log.Log("OnAppInit(): data folder " + folder);
  log.Log(std::string("OnAppInit(): shutdown.xml ") +
          (shutdown_settings_.Load(folder) ? "read" : "not read, defaults apply"));
  log.Log(std::string("OnAppInit(): device.xml ") +
          (device_settings_.Load(folder) ? "read" : "not read, defaults apply"));
  log.Log("OnAppInit(): polling_rate " + std::to_string(device_settings_.polling_rate) + " ms, retry_rate " +
          std::to_string(device_settings_.retry_rate) + " ms, broken_sensitive " +
          std::to_string(device_settings_.broken_sensitive));
}

void Service::OnIpcReceive(const std::string& text, const utility::Target& target) {
  PostEvent(IpcReceiveEvent(text, target));
}

void Service::ProcessRequest(const std::string& text, const utility::Target& target) {
  auto* client = dynamic_cast<const utility::ProcessIdTarget*>(&target);
  DebugLogger::Instance().Log("ProcessRequest(): from " + std::to_string(client ? client->GetProcessId() : 0) +
                              ": " + text);
}

void Service::OnNumberedEvent(int number) {
  DebugLogger::Instance().Log("OnNumberedEvent(): " + std::to_string(number));
}

void Service::HandleAppInit(utility::Event&) { OnAppInit(); }

void Service::HandleNumbered(utility::Event& event) {
  OnNumberedEvent(static_cast<TrivialNumberedEvent&>(event).GetNumber());
}

void Service::HandleSynchronize(utility::Event& event) {
  auto& synchronize = static_cast<SynchronizeEvent&>(event);
  OnNumberedEvent(synchronize.GetNumber());
  if (synchronize.GetSynchronize() != nullptr) synchronize.GetSynchronize()->Set();
}

void Service::HandleRequest(utility::Event& event) {
  auto& request = static_cast<IpcReceiveEvent&>(event);
  if (request.GetTarget() != nullptr) ProcessRequest(request.GetText(), *request.GetTarget());
}

}  // namespace veltrix::kelvo::daemon
