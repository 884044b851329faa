#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "device/Device.h"
#include "system/Mutex.h"

namespace veltrix::device {

// A snapshot of the device manager's list that keeps the manager's list lock
// held until the view is destroyed, so that no device joins or leaves the
// list while the holder works through it. Hotplug handling waits meanwhile:
// keep a view no longer than one examination pass.
//
// Threads: used and destroyed by the thread that obtained it (the lock is
// held by that thread). Movable, not copyable.
class DeviceListView {
 public:
  // Takes the lock; `mutex` must outlive the view.
  DeviceListView(system::Mutex& mutex, std::vector<std::shared_ptr<Device>> devices)
      : mutex_(&mutex), devices_(std::move(devices)) {
    mutex_->Lock();
  }
  // A view that holds no lock (for managers whose list cannot change).
  explicit DeviceListView(std::vector<std::shared_ptr<Device>> devices) : devices_(std::move(devices)) {}
  ~DeviceListView() {
    if (mutex_ != nullptr) mutex_->Unlock();
  }
  DeviceListView(DeviceListView&& other) noexcept
      : mutex_(std::exchange(other.mutex_, nullptr)), devices_(std::move(other.devices_)) {}
  DeviceListView& operator=(DeviceListView&&) = delete;
  DeviceListView(const DeviceListView&) = delete;
  DeviceListView& operator=(const DeviceListView&) = delete;

  const std::vector<std::shared_ptr<Device>>& Devices() const { return devices_; }

 private:
  system::Mutex* mutex_ = nullptr;
  std::vector<std::shared_ptr<Device>> devices_;
};

}  // namespace veltrix::device
