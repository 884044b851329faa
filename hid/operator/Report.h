#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "hid/descriptor/ReportType.h"
#include "hid/operator/SimpleDirty.h"

namespace veltrix::hid {

class UsageValue;

// One report ID of one report type: the usage values it carries and whether
// any of them waits to be read or written. The value list is built by Open;
// the dirty bits are thread-safe (see SimpleDirty).
class Report : public SimpleDirty {
 public:
  Report(ReportType type, std::uint8_t report_id, std::size_t length, Dirty* operator_dirty)
      : SimpleDirty(operator_dirty), type_(type), report_id_(report_id), length_(length) {}

  ReportType type() const { return type_; }
  std::uint8_t report_id() const { return report_id_; }
  // Bytes on the wire, the ID byte included.
  std::size_t length() const { return length_; }
  const std::vector<UsageValue*>& values() const { return values_; }
  void AddValue(UsageValue* value) { values_.push_back(value); }

 private:
  const ReportType type_;
  const std::uint8_t report_id_;
  const std::size_t length_;
  std::vector<UsageValue*> values_;
};

}  // namespace veltrix::hid
