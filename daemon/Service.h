#pragma once

#include <array>
#include <memory>
#include <string>

#include "daemon/DeviceSettings.h"
#include "daemon/ServiceTimer.h"
#include "daemon/ShutdownSettings.h"
#include "ups/concise/Ups.h"
#include "utility/EventQueueAdaptor.h"
#include "utility/IpcUser.h"
#include "utility/TimerEventAdaptor.h"
#include "utility/posix/IpcImp.h"

namespace veltrix::kelvo::daemon {

// The one object that owns the UPS inside kelvod. All of its logic runs on
// its queue thread (the thread that calls Run); other threads only post
// events to it, or call Stop.
class Service : public utility::EventQueueAdaptor, public utility::TimerEventAdaptor, public utility::IpcUser {
 public:
  Service();
  ~Service() override;

  // Whether the service's socket is bound. False when another instance owns
  // it; such a service must not be run.
  bool IsReady() const { return ipc_->IsReady(); }

  // Queue thread: registers the handlers, posts AppInitEvent and runs the
  // queue until a StopQueueEvent arrives.
  void Run();
  // Any thread: asks the queue to stop.
  bool Stop();

  // Queue thread, from AppInitEvent: reads the settings files.
  virtual void OnAppInit();

  // Receiver thread: hands the request to the queue thread.
  void OnIpcReceive(const std::string& text, const utility::Target& target) override;

  const ShutdownSettings& GetShutdownSettings() const { return shutdown_settings_; }
  const DeviceSettings& GetDeviceSettings() const { return device_settings_; }
  utility::Ipc& GetIpc() { return *ipc_; }

 protected:
  // Queue thread: one client request.
  virtual void ProcessRequest(const std::string& text, const utility::Target& target);
  // Queue thread: a numbered event; `done` (may be null) is set afterwards.
  virtual void OnNumberedEvent(int number);

  int& TimerSlot(ServiceTimer timer) { return timer_ids_[static_cast<std::size_t>(timer)]; }

 private:
  void HandleAppInit(utility::Event& event);
  void HandleNumbered(utility::Event& event);
  void HandleSynchronize(utility::Event& event);
  void HandleRequest(utility::Event& event);

  ShutdownSettings shutdown_settings_;
  DeviceSettings device_settings_;
  std::shared_ptr<ups::concise::Ups> ups_;
  std::array<int, static_cast<std::size_t>(ServiceTimer::kSlotCount)> timer_ids_;
  // Last member: its receiver thread may call OnIpcReceive as soon as it exists.
  std::unique_ptr<utility::posix::IpcImp> ipc_;
};

}  // namespace veltrix::kelvo::daemon
