/*
 * Presents a UpsModel as a HID device. Every report read is packed fresh from the model through
 * UpsUsages by ReportPacker, and writes are unpacked into the model. Input reports are pushed by
 * comparing a fresh build against the last one kept for each input report ID.
 */
#include "upssim/ModelDevice.h"

namespace veltrix::upssim {

ModelDevice::ModelDevice(UpsModel& model, hid::HidAttributes attributes, std::vector<std::uint8_t> descriptor_bytes,
                         hid::ReportDescriptor descriptor, bool volts_in_tenths)
    : attributes_(attributes),
      bytes_(std::move(descriptor_bytes)),
      usages_(model),
      packer_(std::move(descriptor), volts_in_tenths) {
  // The state at start is what a host reads when it opens the device; only
  // later changes are sent.
  for (std::uint8_t id : packer_.descriptor().ReportIds(hid::ReportType::kInput)) {
    // Only IDs the descriptor declares as input reports get a baseline, so no other ID is ever
    // returned by TakeChangedInputReports.
    last_input_[id] = packer_.Build(hid::ReportType::kInput, id, usages_);
  }
}

std::optional<std::vector<std::uint8_t>> ModelDevice::GetReport(hid::ReportType type, std::uint8_t report_id) {
  if (type == hid::ReportType::kOutput) return std::nullopt;
  std::vector<std::uint8_t> report = packer_.Build(type, report_id, usages_);
  // An empty build means the descriptor has no such report.
  if (report.empty()) return std::nullopt;
  return report;
}

bool ModelDevice::SetReport(hid::ReportType type, const std::uint8_t* report, std::size_t length) {
  if (type == hid::ReportType::kInput) return false;
  return packer_.Apply(type, report, length, usages_);
}

std::vector<std::vector<std::uint8_t>> ModelDevice::TakeChangedInputReports() {
  std::vector<std::vector<std::uint8_t>> changed;
  for (auto& [id, last] : last_input_) {
    std::vector<std::uint8_t> now = packer_.Build(hid::ReportType::kInput, id, usages_);
    // Reports are compared byte for byte. A changed report is returned once and becomes the new
    // baseline, so a second call with no model change returns nothing.
    if (now != last) {
      changed.push_back(now);
      last = std::move(now);
    }
  }
  return changed;
}

}  // namespace veltrix::upssim
