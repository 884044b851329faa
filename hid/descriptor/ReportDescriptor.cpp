/*
 * Answers queries on a parsed descriptor. Parse hands the bytes to ReportDescriptorParser, which
 * fills the private vectors, and the other methods scan reports_ or collections_ linearly. A
 * report's length is one byte for the report ID plus its data bits rounded up to whole bytes.
 */
#include "hid/descriptor/ReportDescriptor.h"

#include <algorithm>

#include "hid/descriptor/ReportDescriptorParser.h"

namespace veltrix::hid {

std::optional<ReportDescriptor> ReportDescriptor::Parse(const std::uint8_t* data, std::size_t size,
                                                        std::string* error) {
  return ReportDescriptorParser(data, size).Run(error);
}

std::vector<std::uint8_t> ReportDescriptor::ReportIds(ReportType type) const {
  std::vector<std::uint8_t> ids;
  for (const ReportLayout& report : reports_) {
    if (report.type == type) ids.push_back(report.report_id);
  }
  return ids;
}

std::size_t ReportDescriptor::ReportLength(ReportType type, std::uint8_t report_id) const {
  for (const ReportLayout& report : reports_) {
    // For example, 24 data bits give 1 + 3 = 4 bytes, and 25 bits give 1 + 4 = 5.
    if (report.type == type && report.report_id == report_id) return 1 + (report.bits + 7) / 8;
  }
  return 0;
}

std::size_t ReportDescriptor::MaxReportLength(ReportType type) const {
  std::size_t longest = 0;
  for (const ReportLayout& report : reports_) {
    if (report.type == type) longest = std::max<std::size_t>(longest, 1 + (report.bits + 7) / 8);
  }
  return longest;
}

std::vector<std::pair<std::uint16_t, std::uint16_t>> ReportDescriptor::CollectionPath(int collection) const {
  std::vector<std::pair<std::uint16_t, std::uint16_t>> path;
  // Parents always precede their children, so the walk ends.
  while (collection >= 0 && static_cast<std::size_t>(collection) < collections_.size()) {
    const HidCollection& c = collections_[static_cast<std::size_t>(collection)];
    path.emplace_back(c.usage_page, c.usage);
    // A parent index not below the current one stops the walk, which keeps the loop finite; a
    // top-level parent of -1 ends it through the loop condition.
    if (c.parent >= collection) break;
    collection = c.parent;
  }
  return {path.rbegin(), path.rend()};
}

}  // namespace veltrix::hid
