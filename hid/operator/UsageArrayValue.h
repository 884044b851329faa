#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "hid/descriptor/HidField.h"

namespace veltrix::hid {

// The contents of a value array (one usage repeated over several slots of a
// report): the slots' bits, packed as they are in the report. Thread-safe:
// the worker copies reports in and out while the user may read slots.
class UsageArrayValue {
 public:
  // `field` must outlive this object.
  explicit UsageArrayValue(const HidField& field);

  std::size_t slot_count() const { return field_.report_count; }
  std::int32_t GetSlot(std::size_t slot) const;
  void SetSlot(std::size_t slot, std::int32_t value);
  // Copies every slot from or into a report buffer (ID byte first).
  void TakeFrom(const std::uint8_t* report, std::size_t length);
  void PutInto(std::uint8_t* report, std::size_t length) const;

 private:
  const HidField& field_;
  HidField packed_;  // the field's slots at offset 0 of bytes_
  mutable std::mutex mutex_;
  std::vector<std::uint8_t> bytes_;  // [0] is a dummy ID byte so ReportCodec applies
};

}  // namespace veltrix::hid
