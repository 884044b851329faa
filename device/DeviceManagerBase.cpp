/*
 * Keeps each subscription as its own clone of the caller's notice, keyed by an id from a
 * process-wide counter, all under one mutex. SendNotice and the late enumeration-complete notice
 * in Subscribe call clones only after the lock is released, so a notice may subscribe or
 * unsubscribe. MarkStarted sets the started flag, then broadcasts kEnumerationComplete.
 */
#include "device/DeviceManagerBase.h"

#include <atomic>
#include <utility>
#include <vector>

#include "system/ScopedLock.h"
#include "system/System.h"

namespace veltrix::device {
namespace {

// Atomic and shared by every manager, so concurrent Subscribe calls on any managers get distinct,
// rising ids: 0, 1, 2 and so on.
std::atomic<int> g_next_subscription_id{0};

}  // namespace

DeviceManagerBase::DeviceManagerBase() : subscriptions_mutex_(system::System::Instance().CreateMutex()) {}

DeviceManagerBase::~DeviceManagerBase() = default;

int DeviceManagerBase::Subscribe(const DeviceNotice& notice) {
  const int id = g_next_subscription_id++;
  std::unique_ptr<DeviceNotice> late_notice;
  {
    system::ScopedLock lock(*subscriptions_mutex_);
    subscriptions_.emplace(id, notice.Clone());
    // Checked under the lock that MarkStarted takes: either the broadcast of
    // MarkStarted sees this subscription or this call sees the flag.
    if (started_) late_notice = notice.Clone();
  }
  // Sent on the caller's thread after the lock is released, before Subscribe returns the id.
  if (late_notice) late_notice->Notify(id, DeviceNotice::kEnumerationComplete, nullptr);
  return id;
}

bool DeviceManagerBase::Unsubscribe(int id) {
  system::ScopedLock lock(*subscriptions_mutex_);
  // erase answers how many entries it removed, so an unknown or already removed id gives false.
  return subscriptions_.erase(id) == 1;
}

void DeviceManagerBase::MarkStarted() {
  {
    system::ScopedLock lock(*subscriptions_mutex_);
    started_ = true;
  }
  SendNotice(DeviceNotice::kEnumerationComplete, nullptr);
}

bool DeviceManagerBase::IsStarted() const {
  system::ScopedLock lock(*subscriptions_mutex_);
  return started_;
}

void DeviceManagerBase::SendNotice(int notice_kind, const std::shared_ptr<Device>& device) {
  std::vector<std::pair<int, std::unique_ptr<DeviceNotice>>> recipients;
  {
    system::ScopedLock lock(*subscriptions_mutex_);
    recipients.reserve(subscriptions_.size());
    // The clones belong to this call, so an Unsubscribe meanwhile cannot destroy a notice being
    // called; std::map gives id order.
    for (const auto& [id, notice] : subscriptions_) recipients.emplace_back(id, notice->Clone());
  }
  // Without the lock, a Notify that subscribes cannot deadlock; a subscription added during this
  // loop is not called this time.
  for (auto& [id, notice] : recipients) notice->Notify(id, notice_kind, device);
}

}  // namespace veltrix::device
