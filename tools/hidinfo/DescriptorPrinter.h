#pragma once

#include <string>

#include "hid/descriptor/ReportDescriptor.h"

namespace veltrix::tools::hidinfo {

// Renders a parsed report descriptor as text for people (the collection
// tree with the fields of each collection, then the report lengths) or as
// JSON for programs. Pure functions; thread-safe.
class DescriptorPrinter {
 public:
  static std::string Tree(const hid::ReportDescriptor& descriptor);
  // A JSON array with one object per field, one object per line. Keys:
  // report_type, report_id, usage_page, then usage (or usage_min and
  // usage_max for a usage range; an array given as a list of usages has
  // usage, its first, and usages, all of them), collection_path,
  // report_size, report_count, logical_min, logical_max, physical_min,
  // physical_max, unit, unit_exponent, constant, variable. Numbers in
  // decimal.
  static std::string Json(const hid::ReportDescriptor& descriptor);
};

}  // namespace veltrix::tools::hidinfo
