#pragma once

#include <array>
#include <memory>
#include <string>

#include "daemon/DeviceSettings.h"
#include "daemon/ExamAvailableConnection.h"
#include "daemon/ServiceTimer.h"
#include "daemon/ShutdownSettings.h"
#include "device/DeviceManager.h"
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

  // Before Run: how the connection worker looks for a UPS (by default it
  // finds none).
  void SetConnectionSearch(ExamAvailableConnection::Search search) { search_ = std::move(search); }
  // Before Run: the device manager to start once device.xml is read
  // (`configure` hands it the settings), and to hear removals from. Without
  // one the service watches no devices (tests).
  void UseDeviceManager(device::DeviceManager& manager,
                        std::function<void(const DeviceSettings&)> configure) {
    device_manager_ = &manager;
    configure_devices_ = std::move(configure);
  }

  // Queue thread: the connection lifecycle.
  void OnDeviceTryConnect();
  void OnDeviceTryConnectDone();
  bool OnDeviceConnected();
  void OnDeviceDisconnected();
  // Queue thread: reports the loss of the UPS once; later reports are
  // ignored until a connection succeeds again.
  void ReportDeviceLost();
  // Queue thread: one reading of the UPS; false when it was lost.
  virtual bool OnTimerDeviceMonitor();
  void OnTimerEvent(int id) override;

  // Queue thread: the connected UPS, or the stand-in while there is none.
  const std::shared_ptr<ups::concise::Ups>& GetUps() const { return ups_; }
  bool IsDeviceLost() const { return device_lost_; }
  int GetConnectionCount() const { return connection_count_; }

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
  // Kills the slot's timer if it holds one and arms it anew.
  void ArmTimer(ServiceTimer timer, unsigned delay_ms, unsigned period_ms = 0);
  void CancelTimer(ServiceTimer timer);

 private:
  void HandleAppInit(utility::Event& event);
  void HandleNumbered(utility::Event& event);
  void HandleSynchronize(utility::Event& event);
  void HandleRequest(utility::Event& event);
  void HandleDeviceRemoved(utility::Event& event);

  ShutdownSettings shutdown_settings_;
  DeviceSettings device_settings_;
  std::shared_ptr<ups::concise::Ups> ups_;
  ExamAvailableConnection::Search search_;
  device::DeviceManager* device_manager_ = nullptr;
  std::function<void(const DeviceSettings&)> configure_devices_;
  int device_subscription_ = -1;
  std::unique_ptr<ExamAvailableConnection> worker_;
  bool device_unusable_ = false;
  bool device_lost_ = false;
  int failed_attempts_ = 0;
  int connection_count_ = 0;
  std::string last_reading_;
  std::array<int, static_cast<std::size_t>(ServiceTimer::kSlotCount)> timer_ids_;
  // Last member: its receiver thread may call OnIpcReceive as soon as it exists.
  std::unique_ptr<utility::posix::IpcImp> ipc_;
};

}  // namespace veltrix::kelvo::daemon
