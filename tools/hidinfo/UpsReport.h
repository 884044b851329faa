#pragma once

#include <string>

#include "hid/descriptor/ReportDescriptor.h"

namespace veltrix::tools::hidinfo {

// What kelvod's generic HID UPS would read from a device with this report
// descriptor: for every value it looks for, the collection and report types
// it would read it from, or that the device lacks it; then what follows from
// what is missing, and whether the UPS is served at all. The same rules as
// the UPS itself (GenericUsageMapping). Stateless; any thread.
class UpsReport {
 public:
  struct Result {
    std::string text;
    // A top-level UPS or PowerSupply collection with ACPresent or
    // Discharging somewhere the rules look.
    bool served = false;
  };
  static Result Explain(const hid::ReportDescriptor& descriptor);
};

}  // namespace veltrix::tools::hidinfo
