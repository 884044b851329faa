#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "hid/raw/RawHidDevice.h"
#include "hid/descriptor/ReportType.h"
#include "system/posix/Syscall.h"

namespace veltrix::hid::testing {

// An in-process RawHidDevice for tests: serves a report descriptor and an
// identity, keeps feature and input reports by ID, records every report
// written, can refuse calls, can be removed, and delivers input reports
// through an eventfd that serves as its input descriptor. Thread-safe: the
// operator's worker calls it while the test thread steers it.
class FakeRawHidDevice : public RawHidDevice {
 public:
  FakeRawHidDevice(std::vector<std::uint8_t> descriptor, HidAttributes attributes)
      : descriptor_(std::move(descriptor)), attributes_(attributes) {
    auto fd = system::posix::sys::EventFd(0);
    input_fd_ = fd.ok() ? fd.value : -1;
  }
  ~FakeRawHidDevice() override {
    if (input_fd_ >= 0) system::posix::sys::Close(input_fd_);
  }

  // --- Steering by the test.

  // Stores a report (ID byte first) that later gets answer.
  void SetReport(ReportType type, std::vector<std::uint8_t> bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    reports_[{type, bytes.at(0)}] = std::move(bytes);
  }
  std::vector<std::uint8_t> GetReport(ReportType type, std::uint8_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    return reports_[{type, id}];
  }
  // The next `count` report transfers (get or set) answer kFailed.
  void Refuse(int count) {
    std::lock_guard<std::mutex> lock(mutex_);
    refusals_ = count;
  }
  // Every later call answers kRemoved and the input descriptor wakes.
  void Remove() {
    std::lock_guard<std::mutex> lock(mutex_);
    removed_ = true;
    system::posix::sys::EventFdSignal(input_fd_);
  }
  // Queues an arriving input report (ID byte first).
  void EmitInput(std::vector<std::uint8_t> bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    arrivals_.push_back(std::move(bytes));
    system::posix::sys::EventFdSignal(input_fd_);
  }
  // A device whose input reports cannot be waited for (before Open).
  void DropInputDescriptor() { input_descriptor_absent_ = true; }
  // Every request of an input report answers kFailed (firmware, or a kernel,
  // without GET_REPORT for input reports); arriving ones still come.
  void RefuseInputRequests() {
    std::lock_guard<std::mutex> lock(mutex_);
    refuse_input_requests_ = true;
  }
  void SetString(int index, std::string text) {
    std::lock_guard<std::mutex> lock(mutex_);
    strings_[index] = std::move(text);
  }
  // Called (outside the lock) at every transfer, after it is counted.
  void SetTransferHook(std::function<void()> hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    hook_ = std::move(hook);
  }

  // Every feature report written, in order (including refused attempts).
  std::vector<std::vector<std::uint8_t>> FeatureWrites() {
    std::lock_guard<std::mutex> lock(mutex_);
    return feature_writes_;
  }
  int GetCount(ReportType type, std::uint8_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    return get_counts_[{type, id}];
  }

  // --- RawHidDevice.

  HidStatus GetAttributes(HidAttributes& attributes) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (removed_) return HidStatus::kRemoved;
    attributes = attributes_;
    return HidStatus::kOk;
  }
  HidStatus GetReportDescriptor(std::vector<std::uint8_t>& descriptor) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (removed_) return HidStatus::kRemoved;
    descriptor = descriptor_;
    return HidStatus::kOk;
  }
  HidStatus GetFeatureReport(std::uint8_t* buffer, std::size_t size, std::size_t& received) override {
    return Get(ReportType::kFeature, buffer, size, received);
  }
  HidStatus SetFeatureReport(const std::uint8_t* buffer, std::size_t size) override {
    return Set(ReportType::kFeature, buffer, size);
  }
  HidStatus GetInputReport(std::uint8_t* buffer, std::size_t size, std::size_t& received) override {
    return Get(ReportType::kInput, buffer, size, received);
  }
  HidStatus WriteOutputReport(const std::uint8_t* buffer, std::size_t size) override {
    return Set(ReportType::kOutput, buffer, size);
  }
  int GetInputDescriptor() const override { return input_descriptor_absent_ ? -1 : input_fd_; }
  HidStatus ReadInputReport(std::uint8_t* buffer, std::size_t size, std::size_t& received) override {
    std::lock_guard<std::mutex> lock(mutex_);
    received = 0;
    if (removed_) return HidStatus::kRemoved;
    if (arrivals_.empty()) {
      system::posix::sys::EventFdTake(input_fd_);
      return HidStatus::kOk;
    }
    const std::vector<std::uint8_t> bytes = std::move(arrivals_.front());
    arrivals_.pop_front();
    // A packet longer than the buffer cannot be a report: it is consumed and
    // the read fails, as on the virtual device's socket.
    if (bytes.size() > size) return HidStatus::kFailed;
    received = bytes.size();
    std::memcpy(buffer, bytes.data(), received);
    return HidStatus::kOk;
  }
  std::string GetIndexedString(int index) override {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = strings_.find(index);
    return it == strings_.end() ? std::string() : it->second;
  }

 private:
  using Key = std::pair<ReportType, std::uint8_t>;

  HidStatus Get(ReportType type, std::uint8_t* buffer, std::size_t size, std::size_t& received) {
    HidStatus status = HidStatus::kOk;
    std::function<void()> hook;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      received = 0;
      ++get_counts_[{type, buffer[0]}];
      hook = hook_;
      if (removed_) {
        status = HidStatus::kRemoved;
      } else if (refusals_ > 0) {
        --refusals_;
        status = HidStatus::kFailed;
      } else if (type == ReportType::kInput && refuse_input_requests_) {
        status = HidStatus::kFailed;
      } else {
        auto it = reports_.find({type, buffer[0]});
        if (it == reports_.end()) {
          // A report never set reads as zeros.
          std::memset(buffer + 1, 0, size - 1);
          received = size;
        } else {
          received = std::min(size, it->second.size());
          std::memcpy(buffer, it->second.data(), received);
        }
      }
    }
    if (hook) hook();
    return status;
  }

  HidStatus Set(ReportType type, const std::uint8_t* buffer, std::size_t size) {
    HidStatus status = HidStatus::kOk;
    std::function<void()> hook;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      std::vector<std::uint8_t> bytes(buffer, buffer + size);
      if (type == ReportType::kFeature) feature_writes_.push_back(bytes);
      hook = hook_;
      if (removed_) {
        status = HidStatus::kRemoved;
      } else if (refusals_ > 0) {
        --refusals_;
        status = HidStatus::kFailed;
      } else {
        reports_[{type, buffer[0]}] = std::move(bytes);
      }
    }
    if (hook) hook();
    return status;
  }

  std::mutex mutex_;
  const std::vector<std::uint8_t> descriptor_;
  const HidAttributes attributes_;
  int input_fd_ = -1;
  std::map<Key, std::vector<std::uint8_t>> reports_;
  std::map<Key, int> get_counts_;
  std::vector<std::vector<std::uint8_t>> feature_writes_;
  std::deque<std::vector<std::uint8_t>> arrivals_;
  std::map<int, std::string> strings_;
  std::function<void()> hook_;
  int refusals_ = 0;
  bool removed_ = false;
  bool input_descriptor_absent_ = false;
  bool refuse_input_requests_ = false;
};

}  // namespace veltrix::hid::testing
