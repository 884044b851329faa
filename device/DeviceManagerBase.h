#pragma once

#include <map>
#include <memory>

#include "device/DeviceManager.h"
#include "system/Mutex.h"

namespace veltrix::device {

// The subscription half of a device manager: stored notices by id, and the
// started flag that decides whether a late subscriber is told at once that
// the enumeration is complete. Ids come from one process-wide counter.
//
// Threads: thread-safe. Notices are called without the subscription lock
// held, so a notice may subscribe or unsubscribe.
class DeviceManagerBase : public DeviceManager {
 public:
  DeviceManagerBase();
  ~DeviceManagerBase() override;

  int Subscribe(const DeviceNotice& notice) override;
  bool Unsubscribe(int id) override;

 protected:
  // Sets the started flag and sends kEnumerationComplete to every subscriber.
  void MarkStarted();
  bool IsStarted() const;
  // Calls every subscriber in id order, each through a fresh clone.
  void SendNotice(int notice_kind, const std::shared_ptr<Device>& device);

 private:
  std::unique_ptr<system::Mutex> subscriptions_mutex_;
  std::map<int, std::unique_ptr<DeviceNotice>> subscriptions_;
  bool started_ = false;
};

}  // namespace veltrix::device
