#pragma once

#include <map>
#include <optional>
#include <utility>

#include "hid/descriptor/ReportDescriptor.h"
#include "upssim/VirtualDevice.h"

namespace veltrix::upssim {

// A device that replays recorded reports for any descriptor and identity:
// reports come from stored values (a values file, later control commands,
// and feature reports the host wrote), or are zeros of the length the
// descriptor gives. A descriptor that does not parse is still presented;
// then only stored reports are answered. One thread.
class ReplayDevice : public VirtualDevice {
 public:
  static constexpr const char* kProduct = "Ambervale Virtual HID Device";

  ReplayDevice(hid::HidAttributes attributes, std::vector<std::uint8_t> descriptor_bytes,
               std::optional<hid::ReportDescriptor> descriptor);

  // Reads lines "feature|input <report id> <hex bytes>" (the report's data
  // after its ID byte) and "string <index> <text>"; '#' starts a comment
  // line. False with a message naming the line on the first bad line.
  bool LoadValues(const std::string& text, std::string* error);
  // Stores one report's data (after the ID byte); a stored input report is
  // also sent on the interrupt pipe.
  bool StoreReport(hid::ReportType type, std::uint8_t report_id, const std::vector<std::uint8_t>& data,
                   std::string* error);

  hid::HidAttributes Attributes() const override { return attributes_; }
  std::string ProductString() const override { return kProduct; }
  const std::vector<std::uint8_t>& Descriptor() const override { return bytes_; }
  std::optional<std::vector<std::uint8_t>> GetReport(hid::ReportType type, std::uint8_t report_id) override;
  bool SetReport(hid::ReportType type, const std::uint8_t* report, std::size_t length) override;
  std::optional<std::string> GetString(int index) const override;
  std::vector<std::vector<std::uint8_t>> TakeChangedInputReports() override;

 private:
  // The descriptor's length for a report, 0 when unknown.
  std::size_t Length(hid::ReportType type, std::uint8_t report_id) const;

  hid::HidAttributes attributes_;
  std::vector<std::uint8_t> bytes_;
  std::optional<hid::ReportDescriptor> descriptor_;
  std::map<std::pair<int, std::uint8_t>, std::vector<std::uint8_t>> reports_;
  std::map<int, std::string> strings_;
  std::vector<std::vector<std::uint8_t>> pending_input_;
};

}  // namespace veltrix::upssim
