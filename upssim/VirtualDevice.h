#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hid/raw/HidAttributes.h"
#include "hid/descriptor/ReportType.h"

namespace veltrix::upssim {

// What a simulated HID interface answers: its identity, its report
// descriptor, its reports and strings. Reports are whole, ID byte first.
// One thread (the simulator's).
class VirtualDevice {
 public:
  virtual ~VirtualDevice() = default;
  virtual hid::HidAttributes Attributes() const = 0;
  virtual std::string ProductString() const = 0;
  virtual const std::vector<std::uint8_t>& Descriptor() const = 0;
  // An input or feature report; none when the device has no such report.
  virtual std::optional<std::vector<std::uint8_t>> GetReport(hid::ReportType type, std::uint8_t report_id) = 0;
  // A feature or output report written by the host; false when refused.
  virtual bool SetReport(hid::ReportType type, const std::uint8_t* report, std::size_t length) = 0;
  virtual std::optional<std::string> GetString(int index) const = 0;
  // The input reports whose contents changed since the last call: what the
  // device sends on its interrupt pipe now.
  virtual std::vector<std::vector<std::uint8_t>> TakeChangedInputReports() = 0;
};

}  // namespace veltrix::upssim
