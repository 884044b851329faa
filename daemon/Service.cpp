#include "daemon/Service.h"

#include "daemon/AppInitEvent.h"
#include "daemon/DataFolder.h"
#include "daemon/DeviceDisconnectedEvent.h"
#include "daemon/DeviceRemovedEvent.h"
#include "daemon/ServiceDeviceNotice.h"
#include "ups/concise/UpsBase.h"
#include "daemon/TryDeviceConnectDoneEvent.h"
#include "daemon/TryDeviceConnectEvent.h"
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

namespace {
// Periods from a hand-edited file: zero or negative would spin.
unsigned Positive(int milliseconds) { return milliseconds > 0 ? static_cast<unsigned>(milliseconds) : 1000u; }
}  // namespace

Service::Service()
    : TimerEventAdaptor(GetEventQueue()),
      ups_(std::make_shared<ups::concise::DummyUps>()),
      ipc_(std::make_unique<utility::posix::IpcImp>(this, true)) {
  timer_ids_.fill(utility::Timer::kNoTimer);
}

Service::~Service() {
  // The receiver thread ends first, so no request arrives during teardown.
  ipc_.reset();
  if (worker_) worker_->Stop();
  if (device_manager_ != nullptr && device_subscription_ >= 0) device_manager_->Unsubscribe(device_subscription_);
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
  RegisterHandler(DeviceRemovedEvent(), &Service::HandleDeviceRemoved);
  PostEvent(AppInitEvent());
  RunQueue();
  DebugLogger::Instance().Log("Service::Run(): queue stopped");
}

bool Service::Stop() {
  // A search in progress ends first: it must not post into a stopped queue
  // whose owner is about to go.
  if (worker_) worker_->Stop();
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
  if (device_manager_ != nullptr) {
    if (configure_devices_) configure_devices_(device_settings_);
    log.Log(std::string("OnAppInit(): device manager ") + (device_manager_->Start() ? "started" : "failed to start"));
    device_subscription_ = device_manager_->Subscribe(ServiceDeviceNotice(GetEventQueue()));
  }
  worker_ = std::make_unique<ExamAvailableConnection>(GetEventQueue(), search_);
  PostEvent(TryDeviceConnectEvent());
}

void Service::ArmTimer(ServiceTimer timer, unsigned delay_ms, unsigned period_ms) {
  CancelTimer(timer);
  TimerSlot(timer) = SetTimer(delay_ms, period_ms, 0);
}

void Service::CancelTimer(ServiceTimer timer) {
  int& id = TimerSlot(timer);
  if (id != utility::Timer::kNoTimer) KillTimer(id);
  id = utility::Timer::kNoTimer;
}

void Service::OnTimerEvent(int id) {
  if (id == utility::Timer::kNoTimer) return;
  if (id == TimerSlot(ServiceTimer::kDeviceMonitor)) {
    TimerSlot(ServiceTimer::kDeviceMonitor) = utility::Timer::kNoTimer;
    if (OnTimerDeviceMonitor()) ArmTimer(ServiceTimer::kDeviceMonitor, Positive(device_settings_.polling_rate));
  } else if (id == TimerSlot(ServiceTimer::kConnectRetry)) {
    TimerSlot(ServiceTimer::kConnectRetry) = utility::Timer::kNoTimer;
    OnDeviceTryConnect();
  } else if (id == TimerSlot(ServiceTimer::kReconnectGrace)) {
    TimerSlot(ServiceTimer::kReconnectGrace) = utility::Timer::kNoTimer;
  }
}

void Service::OnDeviceTryConnect() {
  if (!ups_->IsDummy()) ups_ = std::make_shared<ups::concise::DummyUps>();
  if (worker_) worker_->Wake();
}

void Service::OnDeviceTryConnectDone() {
  if (worker_) {
    if (auto found = worker_->TakeResult()) {
      ups_ = std::move(found);
      worker_->Stop();
    }
  }
  if (!ups_->IsDummy() && OnDeviceConnected()) {
    failed_attempts_ = 0;
    device_lost_ = false;
    CancelTimer(ServiceTimer::kReconnectGrace);
    return;
  }
  if (!ups_->IsDummy()) ups_ = std::make_shared<ups::concise::DummyUps>();
  ++failed_attempts_;
  if (failed_attempts_ >= device_settings_.broken_sensitive) device_lost_ = true;
  ArmTimer(ServiceTimer::kConnectRetry, Positive(device_settings_.retry_rate));
}

bool Service::OnDeviceConnected() {
  DebugLogger& log = DebugLogger::Instance();
  bool failed = false;
  try {
    auto& ups = *ups_;
    log.Log("OnDeviceConnected(): model \"" + ups.GetModelName() + "\", serial \"" + ups.GetSerialNumber() +
            "\", firmware \"" + ups.GetFirmwareVersion() + "\", USB firmware \"" + ups.GetUsbFirmwareVersion() +
            "\", display firmware \"" + ups.GetLcdFirmwareVersion() + "\"");
    log.Log("OnDeviceConnected(): rated power " + std::to_string(ups.GetRatedPower()) + " W, rated input " +
            std::to_string(ups.GetRatedInputVoltage()) + " V, transfer " +
            std::to_string(ups.GetLowTransferVoltage()) + ".." + std::to_string(ups.GetHighTransferVoltage()) +
            " V, battery " + ups.GetBatteryType());
    std::string features;
    for (int code = 0; code <= 14; ++code) {
      if (ups.IsSupported(static_cast<ups::concise::UpsFeature>(code))) features += " " + std::to_string(code);
    }
    log.Log("OnDeviceConnected(): capabilities" + features);
    if (shutdown_settings_.avoid_break) ups.CancelShutdownOutput();
  } catch (...) {
    failed = true;
  }
  if (!failed) failed = !OnTimerDeviceMonitor();
  device_unusable_ = failed;
  if (failed) {
    log.Log("OnDeviceConnected(): the UPS failed while connecting");
    return false;
  }
  ++connection_count_;
  ArmTimer(ServiceTimer::kDeviceMonitor, Positive(device_settings_.polling_rate));
  return true;
}

bool Service::OnTimerDeviceMonitor() {
  try {
    auto& ups = *ups_;
    if (ups.IsDummy()) return false;
    std::string reading = std::string(ups.IsAcPresent() ? "on mains" : "ON BATTERY") + ", input " +
                          std::to_string(ups.GetInputVoltage()) + " V, output " +
                          std::to_string(ups.GetOutputVoltage()) + " V, load " +
                          std::to_string(ups.GetLoadPercent()) + " %, battery " +
                          std::to_string(ups.GetBatteryCapacity()) + " %, runtime " +
                          std::to_string(ups.GetRuntime()) + " s" + (ups.IsCharging() ? ", charging" : "") +
                          (ups.IsBatteryLow() ? ", battery low" : "");
    if (reading != last_reading_) {
      DebugLogger::Instance().Log("OnTimerDeviceMonitor(): " + reading);
      last_reading_ = reading;
    }
    return true;
  } catch (...) {
    ReportDeviceLost();
    return false;
  }
}

void Service::ReportDeviceLost() {
  if (device_unusable_) return;
  device_unusable_ = true;
  PostEvent(DeviceDisconnectedEvent());
}

void Service::OnDeviceDisconnected() {
  DebugLogger::Instance().Log("OnDeviceDisconnected(): the UPS is lost, searching again");
  CancelTimer(ServiceTimer::kDeviceMonitor);
  CancelTimer(ServiceTimer::kLoadSampling);
  ups_ = std::make_shared<ups::concise::DummyUps>();
  last_reading_.clear();
  ArmTimer(ServiceTimer::kReconnectGrace, 3000);
  PostEvent(TryDeviceConnectEvent());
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
  switch (number) {
    case DeviceDisconnectedEvent::kNumber:
      OnDeviceDisconnected();
      break;
    case TryDeviceConnectEvent::kNumber:
      OnDeviceTryConnect();
      break;
    case TryDeviceConnectDoneEvent::kNumber:
      OnDeviceTryConnectDone();
      break;
    default:
      DebugLogger::Instance().Log("OnNumberedEvent(): " + std::to_string(number));
      break;
  }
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

void Service::HandleDeviceRemoved(utility::Event& event) {
  const auto& removed = static_cast<DeviceRemovedEvent&>(event).GetDevice();
  auto* base = dynamic_cast<ups::concise::UpsBase*>(ups_.get());
  if (base == nullptr || base->GetDevice() != removed) return;
  DebugLogger::Instance().Log("HandleDeviceRemoved(): the UPS's device was removed");
  ReportDeviceLost();
}

void Service::HandleRequest(utility::Event& event) {
  auto& request = static_cast<IpcReceiveEvent&>(event);
  if (request.GetTarget() != nullptr) ProcessRequest(request.GetText(), *request.GetTarget());
}

}  // namespace veltrix::kelvo::daemon
