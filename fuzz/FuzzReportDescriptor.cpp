// libFuzzer entry: parses arbitrary bytes as a report descriptor and checks
// what a successful parse promises.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "hid/descriptor/ReportDescriptor.h"

using veltrix::hid::HidField;
using veltrix::hid::ReportDescriptor;
using veltrix::hid::ReportType;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string error;
  auto parsed = ReportDescriptor::Parse(data, size, &error);
  if (!parsed) {
    if (error.empty()) std::abort();  // every rejection gives a reason
    return 0;
  }
  const ReportDescriptor& d = *parsed;
  for (ReportType type : {ReportType::kInput, ReportType::kOutput, ReportType::kFeature}) {
    if (d.MaxReportLength(type) > 4096) std::abort();
  }
  for (const HidField& f : d.fields()) {
    // Every field lies inside its report.
    const std::uint64_t end = f.bit_offset + std::uint64_t{f.report_size} * f.report_count;
    const std::size_t length = d.ReportLength(f.type, f.report_id);
    if (length == 0 || end > (length - 1) * 8) std::abort();
    if (f.collection >= static_cast<int>(d.collections().size())) std::abort();
    if (d.CollectionPath(f.collection).size() > 32) std::abort();
    if (f.is_range && f.usage_max < f.usage_min) std::abort();
  }
  return 0;
}
