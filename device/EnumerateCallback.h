#pragma once

#include "device/EnumerationRecord.h"

namespace veltrix::device {

// Receives the records of an enumeration, on the enumerating thread.
class EnumerateCallback {
 public:
  virtual ~EnumerateCallback() = default;
  // True continues the enumeration, false ends it.
  virtual bool OnDevice(const EnumerationRecord& record) = 0;
};

}  // namespace veltrix::device
