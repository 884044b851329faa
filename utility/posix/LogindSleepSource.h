#pragma once

#include <systemd/sd-bus.h>

#include <cstdint>
#include <memory>
#include <string>

#include "utility/posix/NotificationSource.h"

namespace veltrix::utility::posix {

// systemd-logind's sleep and shutdown announcements, from a system-bus
// connection of its own, with a "delay" inhibitor lock on sleep and shutdown
// so that the owner's handler runs before the system goes down:
// - PrepareForSleep(true): Message::kPowerBroadcast with kPowerSuspend, then
//   the lock is released and the system sleeps;
// - PrepareForSleep(false): a new lock, then kPowerBroadcast with
//   kPowerResume;
// - PrepareForShutdown(true): Message::kShutdownNotice, then the lock is
//   released;
// - PrepareForShutdown(false) (the power-off failed or was cancelled): a new
//   lock, then kPowerBroadcast with kPowerSuspendFailed.
// The descriptor is an epoll set watching the bus connection as sd-bus asks
// (reading or writing) and a wake-up for messages that sd-bus already
// buffered; when the bus connection breaks the set goes quiet for good.
// Constructed on any thread, then used on the adaptor's thread only.
class LogindSleepSource : public NotificationSource {
 public:
  // The delay lock as logind lists it: what it delays, for whom and why.
  struct Lock {
    std::string what = "sleep:shutdown";
    std::string who = "kelvod";
    std::string why = "Saving state and stopping UPS monitoring";
  };

  // Connects and takes the lock; the descriptor is -1 without a system bus.
  LogindSleepSource();
  explicit LogindSleepSource(Lock lock);
  ~LogindSleepSource() override;
  LogindSleepSource(const LogindSleepSource&) = delete;
  LogindSleepSource& operator=(const LogindSleepSource&) = delete;

  // A connected source, or null without a system bus.
  static std::unique_ptr<LogindSleepSource> Connect();
  static std::unique_ptr<LogindSleepSource> Connect(Lock lock);

  int GetDescriptor() const override { return epoll_fd_; }
  // Processes everything the bus has, delivering the announcements.
  void OnReadable(MessageAdapter& adapter) override;

  // The delay lock is held now.
  bool HoldsLock() const { return lock_fd_ >= 0; }

 private:
  static int OnManagerSignal(sd_bus_message* message, void* self, sd_bus_error* error);
  void HandleSignal(sd_bus_message* message);
  void Deliver(int message, long wparam);
  void TakeLock();
  void ReleaseLock();
  // Watches what sd-bus waits for; wakes the set when it buffered messages.
  void Rewatch();
  void Disconnect();

  const Lock lock_;
  sd_bus* bus_ = nullptr;
  sd_bus_slot* match_ = nullptr;
  int bus_fd_ = -1;
  std::uint32_t bus_events_ = 0;
  int epoll_fd_ = -1;
  int wake_fd_ = -1;
  int lock_fd_ = -1;
  MessageAdapter* adapter_ = nullptr;  // set while OnReadable runs
};

}  // namespace veltrix::utility::posix
