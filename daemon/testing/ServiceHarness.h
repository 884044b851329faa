#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "daemon/testing/FakePowerManagement.h"
#include "daemon/Service.h"
#include "settings/testing/TestFolder.h"
#include "ups/base/testing/FakeUps.h"
#include "utility/VirtualTime.h"

namespace veltrix::kelvo::daemon {

// Test support: a Service whose queue runs on the test thread under virtual
// time, with a wall clock that moves with it, power management that only
// records, and a connection search that hands over the UPS the test offers.
// The search runs on the service's worker thread, so a connection needs a
// short real wait (WaitUntil); everything else is driven by Advance.
//
//   ServiceHarness h;
//   h.folder.Write("configuration.xml", ...);   // before Start
//   h.Start();                                  // reads the files, connects a FakeUps
//   h.Ups().SetOnBattery(true);
//   h.Advance(300000);                          // five minutes in milliseconds
//
// One test thread.
template <typename ServiceType = Service>
class BasicServiceHarness {
 public:
  // 2024-03-01 12:00:00 UTC.
  static constexpr std::int64_t kDefaultWallStart = 1709294400;

  explicit BasicServiceHarness(std::int64_t wall_start = kDefaultWallStart) : wall_start_(wall_start) {
    auto power = std::make_unique<FakePowerManagement>();
    power_ = power.get();
    service.UsePowerManagement(std::move(power));
    service.SetWallClock([this] { return wall_start_ + static_cast<std::int64_t>((time.Now() - tick_start_) / 1000); });
    service.SetConnectionSearch([this]() -> std::unique_ptr<ups::base::Ups> {
      std::lock_guard<std::mutex> lock(mutex_);
      return std::move(offer_);
    });
    Offer(std::make_unique<ups::base::FakeUps>());
  }
  ~BasicServiceHarness() { service.Stop(); }

  // Reads the files and connects the offered UPS. False when it did not connect.
  bool Start() {
    service.Start();
    return WaitUntil([&] { return !service.GetUps()->IsDummy(); });
  }
  // The UPS the next search finds (null: none).
  void Offer(std::unique_ptr<ups::base::FakeUps> ups) {
    std::lock_guard<std::mutex> lock(mutex_);
    offer_ = std::move(ups);
  }
  // After a loss: waits for the search that found nothing, then offers `ups`
  // and lets the retry find it. False when it did not connect.
  bool Reconnect(std::unique_ptr<ups::base::FakeUps> ups) {
    if (!WaitUntil([&] { return service.GetTimers().connect_retry.IsRunning(); })) return false;
    Offer(std::move(ups));
    Advance(static_cast<std::uint64_t>(service.GetDeviceSettings().retry_rate));
    return WaitUntil([&] { return !service.GetUps()->IsDummy(); });
  }
  // The connected UPS; valid while it stays connected.
  ups::base::FakeUps& Ups() { return static_cast<ups::base::FakeUps&>(*service.GetUps()); }
  std::shared_ptr<ups::base::Ups> KeepUps() { return service.GetUps(); }
  FakePowerManagement& Power() { return *power_; }

  void Pump() { service.GetEventQueue().DispatchPending(); }
  // Moves virtual time on, dispatching every event it causes.
  void Advance(std::uint64_t milliseconds) {
    time.Advance(milliseconds, [this] { Pump(); });
  }
  void AdvanceSeconds(std::uint64_t seconds) { Advance(seconds * 1000); }
  // Waits in real time (for the worker thread), dispatching meanwhile.
  bool WaitUntil(const std::function<bool()>& condition) {
    for (int i = 0; i < 5000; ++i) {
      Pump();
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
  }
  std::int64_t WallNow() const { return service.WallNow(); }

  TestFolder folder;
  utility::VirtualTime time;
  ServiceType service;

 private:
  std::int64_t wall_start_;
  std::uint64_t tick_start_ = time.Now();
  FakePowerManagement* power_ = nullptr;
  std::mutex mutex_;
  std::unique_ptr<ups::base::FakeUps> offer_;
};

using ServiceHarness = BasicServiceHarness<>;

}  // namespace veltrix::kelvo::daemon
