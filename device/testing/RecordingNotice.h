#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "device/DeviceNotice.h"

namespace veltrix::device::testing {

// A subscriber that writes down every notice it receives, with the number of
// clones made of it. Test support; clones share one log, which any thread
// may write and the test may wait on.
class RecordingNotice final : public DeviceNotice {
 public:
  struct Entry {
    int id;
    int kind;
    std::shared_ptr<Device> device;
  };
  struct Log {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Entry> entries;
    int clones = 0;
  };

  RecordingNotice() : log_(std::make_shared<Log>()) {}

  void Notify(int id, int kind, const std::shared_ptr<Device>& device) override {
    std::lock_guard lock(log_->mutex);
    log_->entries.push_back({id, kind, device});
    log_->changed.notify_all();
  }
  std::unique_ptr<DeviceNotice> Clone() const override {
    std::lock_guard lock(log_->mutex);
    ++log_->clones;
    return std::unique_ptr<DeviceNotice>(new RecordingNotice(*this));
  }

  std::vector<Entry> Entries() const {
    std::lock_guard lock(log_->mutex);
    return log_->entries;
  }
  void Clear() {
    std::lock_guard lock(log_->mutex);
    log_->entries.clear();
  }
  int Clones() const {
    std::lock_guard lock(log_->mutex);
    return log_->clones;
  }
  // Waits until `count` notices have arrived; false if they do not within
  // the bound (a generous one: it only guards against a hang).
  bool WaitForEntries(std::size_t count, int seconds = 10) const {
    std::unique_lock lock(log_->mutex);
    return log_->changed.wait_for(lock, std::chrono::seconds(seconds),
                                  [&] { return log_->entries.size() >= count; });
  }

 private:
  RecordingNotice(const RecordingNotice&) = default;
  std::shared_ptr<Log> log_;
};

}  // namespace veltrix::device::testing
