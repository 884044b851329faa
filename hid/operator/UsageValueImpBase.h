#pragma once

#include <atomic>
#include <cstdint>

#include "hid/operator/Capability.h"
#include "hid/operator/Property.h"
#include "hid/operator/SimpleDirty.h"
#include "hid/operator/UsageValue.h"

namespace veltrix::hid {

class CollectionNode;
class Report;

// The platform-independent part of a usage value: identity, raw contents,
// dirty bits (forwarded to its report) and the conversions between raw
// (logical) and physical values.
//
// Conversion to physical units, with Lmin/Lmax the logical and Pmin/Pmax the
// physical bounds, e the unit exponent and u the units code:
//   g = (Pmax - Pmin) / (Lmax - Lmin), or 1 when either span is empty;
//   v = Pmin + trunc(g * raw) - trunc(g * Lmin) when both spans are
//       non-empty, else raw; v is clamped into [Pmin, Pmax] unless
//       Pmin == Pmax;
//   answer = trunc(m * 10^(e - b) * v), b = 7 for volts and watts, -2 for
//       amperes, 0 otherwise; m = 1000 for volts, amperes and hertz, else 1.
// Setting is the inverse, clamped into the logical range.
//
// Threads: as UsageValue. The raw contents are atomic.
class UsageValueImpBase : public UsageValue, public SimpleDirty {
 public:
  static constexpr std::uint32_t kUnitsVolt = 0x00F0D121;
  static constexpr std::uint32_t kUnitsWatt = 0x0000D121;
  static constexpr std::uint32_t kUnitsAmpere = 0x00100001;
  static constexpr std::uint32_t kUnitsHertz = 0x0000F001;

  UsageValueImpBase(const Capability& capability, std::uint16_t usage, CollectionNode& module, Report& report);

  ReportType GetReportType() const override { return capability_.GetReportType(); }
  std::uint16_t GetUsagePage() const override { return capability_.GetUsagePage(); }
  std::uint16_t GetUsage() const override { return usage_; }
  const Capability* GetCapability() const override { return &capability_; }
  const Property& GetProperty() const override { return capability_.GetProperty(); }

  std::int32_t GetPhysicalValue() const override;
  std::uint32_t GetPhysicalValueUnsigned() const override;
  void SetPhysicalValue(std::int32_t value) override;
  void SetPhysicalValueUnsigned(std::uint32_t value) override;
  bool GetButton() const override;
  void SetButton(bool on) override;
  utility::ValueRange GetPhysicalRange() const override;
  void MarkForReading() override;
  void MarkForWriting() override;

  CollectionNode& collection_node() const { return node_; }
  Report& report() const { return report_; }
  std::int32_t raw() const { return raw_.load(std::memory_order_acquire); }

  // The conversions, exposed for their own tests.
  static std::int32_t ToPhysical(const Property& property, std::int32_t raw);
  static std::uint32_t ToPhysicalUnsigned(const Property& property, std::uint32_t raw);
  static std::int32_t FromPhysical(const Property& property, std::int64_t value);
  static utility::ValueRange PhysicalRange(const Property& property);

 protected:
  // Stores raw contents without marking anything (used by parsing).
  void StoreRaw(std::int32_t raw) { raw_.store(raw, std::memory_order_release); }
  // Stores raw contents set by the user and marks them for writing.
  virtual void StoreForWriting(std::int32_t raw);

 private:
  const Capability& capability_;
  const std::uint16_t usage_;
  CollectionNode& node_;
  Report& report_;
  std::atomic<std::int32_t> raw_{0};
};

}  // namespace veltrix::hid
