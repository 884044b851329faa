#pragma once

#include <atomic>
#include <cstdint>

#include "hid/operator/UsageValue.h"

namespace veltrix::ups::base::hidups {

// A setting the device keeps both as a feature value (written) and as an
// input-report twin (where it reports changes, including those made on the
// UPS itself). Reads answer the last value seen, which notices update from
// the twin; writes go to the feature value and are answered at once.
//
// Threads: Update runs on the operator's worker thread (from a notice); the
// rest on the UPS's thread. The seen value is atomic.
class ProxyUsageValue : public hid::UsageValue {
 public:
  // `initial` is the value to answer until a notice brings another.
  ProxyUsageValue(hid::UsageValue& feature, hid::UsageValue& input, std::int32_t initial)
      : feature_(feature), input_(input), seen_(initial) {}

  hid::ReportType GetReportType() const override { return feature_.GetReportType(); }
  std::uint16_t GetUsagePage() const override { return feature_.GetUsagePage(); }
  std::uint16_t GetUsage() const override { return feature_.GetUsage(); }
  const hid::Capability* GetCapability() const override { return nullptr; }
  const hid::Property& GetProperty() const override { return feature_.GetProperty(); }

  std::int32_t GetPhysicalValue() const override { return seen_.load(std::memory_order_acquire); }
  std::uint32_t GetPhysicalValueUnsigned() const override { return static_cast<std::uint32_t>(GetPhysicalValue()); }
  void SetPhysicalValue(std::int32_t value) override {
    feature_.SetPhysicalValue(value);
    Update(feature_.GetPhysicalValue());
  }
  void SetPhysicalValueUnsigned(std::uint32_t value) override {
    feature_.SetPhysicalValueUnsigned(value);
    Update(feature_.GetPhysicalValue());
  }
  bool GetButton() const override { return GetPhysicalValue() != 0; }
  void SetButton(bool on) override {
    feature_.SetButton(on);
    Update(on ? 1 : 0);
  }
  utility::ValueRange GetPhysicalRange() const override { return feature_.GetPhysicalRange(); }
  void MarkForReading() override { feature_.MarkForReading(); }
  void MarkForWriting() override { feature_.MarkForWriting(); }

  void Update(std::int32_t value) { seen_.store(value, std::memory_order_release); }
  hid::UsageValue& feature() const { return feature_; }
  hid::UsageValue& input() const { return input_; }

 private:
  hid::UsageValue& feature_;
  hid::UsageValue& input_;
  std::atomic<std::int32_t> seen_;
};

}  // namespace veltrix::ups::base::hidups
