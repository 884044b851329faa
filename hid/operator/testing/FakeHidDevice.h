#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <utility>

#include "device/HidDevice.h"
#include "hid/raw/testing/FakeRawHidDevice.h"

namespace veltrix::hid::testing {

// A device::HidDevice around a FakeRawHidDevice, a HID Power Device interface
// as far as the device model goes. Tests construct it opened. Thread-safe
// where device::Device says so.
class FakeHidDevice : public device::HidDevice {
 public:
  explicit FakeHidDevice(std::shared_ptr<FakeRawHidDevice> raw) : raw_(std::move(raw)) {}

  bool Open(int /*access*/, bool /*exclusive*/) override {
    ++opens_;
    return true;
  }
  void Close() override {
    if (opens_ > 0) --opens_;
  }
  device::DeviceKind GetKind() const override { return device::DeviceKind::kHidPowerDevice; }
  bool IsCompatible(int probe_family) const override { return probe_family == kHidPowerDeviceProbe; }
  bool IsOpen() const override { return opens_ > 0; }
  std::string GetName() const override { return "Fake UPS"; }
  std::string GetPath() const override { return "/dev/fake-hidraw"; }
  bool IsPresent() const override { return present_; }
  void MarkRemoved() override { present_ = false; }
  hid::RawHidDevice* GetRawDevice() override { return opens_ > 0 ? raw_.get() : nullptr; }

  FakeRawHidDevice& raw() { return *raw_; }

 private:
  std::shared_ptr<FakeRawHidDevice> raw_;
  std::atomic<int> opens_{0};
  std::atomic<bool> present_{true};
};

}  // namespace veltrix::hid::testing
