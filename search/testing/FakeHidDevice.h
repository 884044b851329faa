#pragma once

#include <atomic>
#include <string>
#include <utility>

#include "device/DeviceBase.h"
#include "device/HidDevice.h"
#include "hid/raw/RawHidDevice.h"

namespace veltrix::search::testing {

// A raw HID interface that only tells its identity.
class IdentityOnlyRawDevice final : public hid::RawHidDevice {
 public:
  explicit IdentityOnlyRawDevice(hid::HidAttributes attributes) : attributes_(attributes) {}
  hid::HidStatus GetAttributes(hid::HidAttributes& attributes) override {
    attributes = attributes_;
    return hid::HidStatus::kOk;
  }
  hid::HidStatus GetReportDescriptor(std::vector<std::uint8_t>&) override { return hid::HidStatus::kFailed; }
  hid::HidStatus GetFeatureReport(std::uint8_t*, std::size_t, std::size_t&) override { return hid::HidStatus::kFailed; }
  hid::HidStatus SetFeatureReport(const std::uint8_t*, std::size_t) override { return hid::HidStatus::kFailed; }
  hid::HidStatus GetInputReport(std::uint8_t*, std::size_t, std::size_t&) override { return hid::HidStatus::kFailed; }
  hid::HidStatus WriteOutputReport(const std::uint8_t*, std::size_t) override { return hid::HidStatus::kFailed; }
  int GetInputDescriptor() const override { return -1; }
  hid::HidStatus ReadInputReport(std::uint8_t*, std::size_t, std::size_t&) override { return hid::HidStatus::kFailed; }
  std::string GetIndexedString(int) override { return {}; }

 private:
  hid::HidAttributes attributes_;
};

// A device of any kind that opens (or refuses to) without any I/O; while
// open, its raw interface tells the given identity. Test support: Open and
// Close from one thread at a time, as Device.
class FakeHidDevice final : public device::DeviceBase<device::HidDevice> {
 public:
  FakeHidDevice(device::DeviceKind kind, std::string name, bool openable = true, hid::HidAttributes attributes = {})
      : kind_(kind), name_(std::move(name)), openable_(openable), raw_(attributes) {}

  bool Open(int, bool) override {
    if (!openable_) return false;
    ++opens_;
    RaiseUseCount();
    return true;
  }
  void Close() override {
    if (opens_ == 0) return;
    --opens_;
    LowerUseCount();
  }
  device::DeviceKind GetKind() const override { return kind_; }
  bool IsOpen() const override { return opens_ > 0; }
  std::string GetName() const override { return name_; }
  std::string GetPath() const override { return "/fake/" + name_; }
  hid::RawHidDevice* GetRawDevice() override { return opens_ > 0 ? &raw_ : nullptr; }

 private:
  const device::DeviceKind kind_;
  const std::string name_;
  const bool openable_;
  IdentityOnlyRawDevice raw_;
  std::atomic<int> opens_{0};  // read by tests while an DeviceExaminer closes it
};

}  // namespace veltrix::search::testing
