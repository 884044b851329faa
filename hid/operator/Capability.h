#pragma once

#include <cstdint>

#include "hid/operator/Property.h"
#include "hid/descriptor/ReportType.h"

namespace veltrix::hid {

// One button or value capability of one report type: a group of usages that
// share their place in a report and their numeric properties. Immutable
// after the operator's Open; any thread may read it.
class Capability {
 public:
  // Kinds.
  static constexpr int kButton = 0;
  static constexpr int kValue = 1;
  static constexpr int kValueArray = 3;
  // A field whose slots the layer cannot represent (wider than 32 bits, or
  // empty): its values exist and can be found, but are neither parsed nor
  // put into reports. Kind 5 is not produced by this implementation.
  static constexpr int kUnsupported = 4;

  virtual ~Capability() = default;
  virtual ReportType GetReportType() const = 0;
  virtual int GetKind() const = 0;
  virtual std::uint16_t GetUsageMin() const = 0;
  virtual std::uint16_t GetUsageMax() const = 0;
  virtual std::uint16_t GetUsagePage() const = 0;
  virtual std::uint8_t GetReportId() const = 0;
  // Index of the link collection (ReportDescriptor::collections()); -1
  // outside any.
  virtual int GetLinkCollection() const = 0;
  virtual const Property& GetProperty() const = 0;
};

}  // namespace veltrix::hid
