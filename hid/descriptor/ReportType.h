#pragma once

namespace veltrix::hid {

// Report types, numbered as the HID class library numbers them.
enum class ReportType : int { kInput = 0, kOutput = 1, kFeature = 2 };

}  // namespace veltrix::hid
