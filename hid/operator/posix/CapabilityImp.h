#pragma once

#include <algorithm>
#include <cstdint>

#include "hid/operator/Capability.h"
#include "hid/descriptor/HidField.h"

namespace veltrix::hid::posix {

// A capability made from one field of the parsed report descriptor. A
// variable field of one-bit slots is a button capability; a variable field
// with one usage over several slots is a value array; an array field (its
// slots hold indexes of the usages that are on) is a button capability whose
// usages are its selectable usages. Constant fields that carry usages are
// ordinary capabilities: devices put read-only facts such as string indexes
// there. Immutable; any thread may read it.
class CapabilityImp final : public Capability {
 public:
  // `field` must outlive the capability (both belong to the operator).
  explicit CapabilityImp(const HidField& field) : field_(field), kind_(KindOf(field)) {
    property_.units = field.unit;
    property_.unit_exponent = field.unit_exponent;
    property_.logical_min = field.logical_min;
    property_.logical_max = field.logical_max;
    property_.physical_min = field.physical_min;
    property_.physical_max = field.physical_max;
    if (field.is_range) {
      usage_min_ = field.usage_min;
      usage_max_ = field.usage_max;
    } else if (!field.variable && !field.usages.empty()) {
      usage_min_ = *std::min_element(field.usages.begin(), field.usages.end());
      usage_max_ = *std::max_element(field.usages.begin(), field.usages.end());
    } else {
      usage_min_ = usage_max_ = field.usage;
    }
  }

  ReportType GetReportType() const override { return field_.type; }
  int GetKind() const override { return kind_; }
  std::uint16_t GetUsageMin() const override { return usage_min_; }
  std::uint16_t GetUsageMax() const override { return usage_max_; }
  std::uint16_t GetUsagePage() const override { return field_.usage_page; }
  std::uint8_t GetReportId() const override { return field_.report_id; }
  int GetLinkCollection() const override { return field_.collection; }
  const Property& GetProperty() const override { return property_; }

  const HidField& field() const { return field_; }
  // True for an array field, whose slots select usages.
  bool IsSelector() const { return !field_.variable; }

  static int KindOf(const HidField& field) {
    if (field.report_size == 0 || field.report_size > 32 || field.report_count == 0) return kUnsupported;
    if (!field.variable || field.report_size == 1) return kButton;
    if (!field.is_range && field.report_count > 1) return kValueArray;
    return kValue;
  }

 private:
  const HidField& field_;
  const int kind_;
  Property property_;
  std::uint16_t usage_min_ = 0;
  std::uint16_t usage_max_ = 0;
};

}  // namespace veltrix::hid::posix
