#pragma once

#include <cstdint>
#include <vector>

#include "hid/descriptor/ReportType.h"

namespace veltrix::hid {

// One usage (or one usage range) of one main item of a report descriptor,
// with everything needed to find its bits in a report and to convert them.
//
// A Variable main item gives one field per usage: with usages A, B, C and a
// report count of 5, A and B occupy one slot each and C the remaining three
// (the last usage repeats, as HID 1.11 defines it). A usage range
// (Usage Minimum/Maximum) gives one field whose slots are the range's usages
// in order. An Array main item gives one field with the range or list of
// selectable usages and report_count index slots.
struct HidField {
  ReportType type = ReportType::kInput;
  std::uint8_t report_id = 0;  // 0 when the descriptor does not number its reports
  std::uint16_t usage_page = 0;
  bool is_range = false;
  std::uint16_t usage = 0;      // when !is_range
  std::uint16_t usage_min = 0;  // when is_range
  std::uint16_t usage_max = 0;  // when is_range
  int collection = -1;          // index into ReportDescriptor::collections(); -1 outside any
  std::uint32_t report_size = 0;   // bits per slot
  std::uint32_t report_count = 0;  // slots of this field
  std::uint32_t bit_offset = 0;    // of the first slot, counted from the first data byte (after the ID byte)
  std::int32_t logical_min = 0;
  std::int32_t logical_max = 0;
  std::int32_t physical_min = 0;
  std::int32_t physical_max = 0;
  std::uint32_t unit = 0;
  std::int32_t unit_exponent = 0;  // -8..7 (the item's low 4 bits as a signed nibble)
  bool constant = false;
  bool variable = true;
  // Values are signed when the logical minimum is negative; otherwise a
  // logical maximum that looks negative is read unsigned (as Linux does).
  bool is_signed = false;
  // For an array field given as a list of usages rather than a range.
  std::vector<std::uint16_t> usages;
};

}  // namespace veltrix::hid
