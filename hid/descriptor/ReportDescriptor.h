#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hid/descriptor/HidCollection.h"
#include "hid/descriptor/HidField.h"
#include "hid/descriptor/ReportType.h"

namespace veltrix::hid {

// A parsed HID report descriptor: its collections and fields, and the byte
// layout of each report. Immutable after parsing; thread-safe to share.
class ReportDescriptor {
 public:
  // Parses a descriptor. A damaged one (truncated item, Pop without Push,
  // unbalanced End Collection, a main item outside limits, a report longer
  // than the HID maximum, ...) is rejected with a message in `error`; the
  // parser never loops or reads out of bounds on any input.
  static std::optional<ReportDescriptor> Parse(const std::uint8_t* data, std::size_t size, std::string* error);
  static std::optional<ReportDescriptor> Parse(const std::vector<std::uint8_t>& bytes, std::string* error) {
    return Parse(bytes.data(), bytes.size(), error);
  }

  const std::vector<HidCollection>& collections() const { return collections_; }
  // In descriptor order.
  const std::vector<HidField>& fields() const { return fields_; }
  // Whether reports carry an ID byte on the wire.
  bool uses_report_ids() const { return uses_report_ids_; }
  // The report IDs present for a type, ascending (0 alone when unnumbered).
  std::vector<std::uint8_t> ReportIds(ReportType type) const;
  // Length in bytes of one report including the leading ID byte (which is
  // present in our buffers even for unnumbered reports, holding 0); 0 when
  // the descriptor has no such report.
  std::size_t ReportLength(ReportType type, std::uint8_t report_id) const;
  // The largest ReportLength of a type.
  std::size_t MaxReportLength(ReportType type) const;
  // The collection path of a field's collection from its top-level collection down.
  std::vector<std::pair<std::uint16_t, std::uint16_t>> CollectionPath(int collection) const;

 private:
  // The size of one report. Padding occupies bits without giving a field,
  // so report lengths cannot be derived from fields_ alone.
  struct ReportLayout {
    ReportType type = ReportType::kInput;
    std::uint8_t report_id = 0;
    std::uint32_t bits = 0;  // data bits, ID byte excluded
  };

  std::vector<HidCollection> collections_;
  std::vector<HidField> fields_;
  std::vector<ReportLayout> reports_;  // ordered by type, then report ID
  bool uses_report_ids_ = false;
  friend class ReportDescriptorParser;
};

}  // namespace veltrix::hid
