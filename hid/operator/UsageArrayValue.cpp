/*
 * Keeps a private copy of a value array's slots, laid out like a report: a dummy ID byte, then the
 * field starting at bit 0. That layout lets the same ReportCodec Get and Set serve both the device
 * report and the copy. Every access holds mutex_.
 */
#include "hid/operator/UsageArrayValue.h"

#include "hid/descriptor/ReportCodec.h"

namespace veltrix::hid {

UsageArrayValue::UsageArrayValue(const HidField& field) : field_(field), packed_(field) {
  packed_.bit_offset = 0;
  const std::size_t bits = static_cast<std::size_t>(field.report_size) * field.report_count;
  // For example, a report size of 12 and a count of 3 give 36 bits, which is 5 bytes, plus the ID
  // byte for 6 in all.
  bytes_.assign(1 + (bits + 7) / 8, 0);
}

std::int32_t UsageArrayValue::GetSlot(std::size_t slot) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ReportCodec::Get(packed_, slot, bytes_.data(), bytes_.size());
}

void UsageArrayValue::SetSlot(std::size_t slot, std::int32_t value) {
  std::lock_guard<std::mutex> lock(mutex_);
  ReportCodec::Set(packed_, slot, value, bytes_.data(), bytes_.size());
}

void UsageArrayValue::TakeFrom(const std::uint8_t* report, std::size_t length) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (std::size_t i = 0; i < field_.report_count; ++i) {
    // Each slot is read from the field's own offset in the report and written at the same index in
    // the packed copy.
    ReportCodec::Set(packed_, i, ReportCodec::Get(field_, i, report, length), bytes_.data(), bytes_.size());
  }
}

void UsageArrayValue::PutInto(std::uint8_t* report, std::size_t length) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (std::size_t i = 0; i < field_.report_count; ++i) {
    ReportCodec::Set(field_, i, ReportCodec::Get(packed_, i, bytes_.data(), bytes_.size()), report, length);
  }
}

}  // namespace veltrix::hid
