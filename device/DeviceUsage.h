#pragma once

#include <atomic>

namespace veltrix::device {

// Whether a device is still attached and how many users hold it. The use
// count starts at 1, the device manager's own share; each successful Open
// raises it, each Close lowers it, and so does the device's removal. The
// manager lets a device go once it is gone and its count is 0.
//
// Kept apart from the Device interfaces so that both kinds of device (plain
// and HID) share it; the manager reaches it with dynamic_cast.
// Threads: thread-safe.
class DeviceUsage {
 public:
  DeviceUsage() = default;
  DeviceUsage(const DeviceUsage&) = delete;
  DeviceUsage& operator=(const DeviceUsage&) = delete;
  virtual ~DeviceUsage() = default;

  int GetUseCount() const { return use_count_.load(); }
  void RaiseUseCount() { ++use_count_; }
  // Never below 0, so that a stray extra Close cannot make a device that is
  // still held look free.
  void LowerUseCount() {
    int count = use_count_.load();
    while (count > 0 && !use_count_.compare_exchange_weak(count, count - 1)) {
    }
  }
  bool IsAttached() const { return present_.load(); }
  void MarkDetached() { present_.store(false); }

 private:
  std::atomic<bool> present_{true};
  std::atomic<int> use_count_{1};
};

}  // namespace veltrix::device
