#pragma once

#include <map>

#include "upssim/ReportPacker.h"
#include "upssim/UpsUsages.h"
#include "upssim/VirtualDevice.h"

namespace veltrix::upssim {

// The simulated UPS as a HID device: reports built from the model through
// its usage table for whatever descriptor it presents. One thread.
class ModelDevice : public VirtualDevice {
 public:
  // `volts_in_tenths`: the device lies as some firmware does, sending
  // tenths of a volt whatever its voltage fields declare.
  ModelDevice(UpsModel& model, hid::HidAttributes attributes, std::vector<std::uint8_t> descriptor_bytes,
              hid::ReportDescriptor descriptor, bool volts_in_tenths = false);

  hid::HidAttributes Attributes() const override { return attributes_; }
  std::string ProductString() const override { return UpsUsages::kProduct; }
  const std::vector<std::uint8_t>& Descriptor() const override { return bytes_; }
  std::optional<std::vector<std::uint8_t>> GetReport(hid::ReportType type, std::uint8_t report_id) override;
  bool SetReport(hid::ReportType type, const std::uint8_t* report, std::size_t length) override;
  std::optional<std::string> GetString(int index) const override { return UpsUsages::String(index); }
  std::vector<std::vector<std::uint8_t>> TakeChangedInputReports() override;

  const ReportPacker& packer() const { return packer_; }
  const UpsUsages& usages() const { return usages_; }

 private:
  hid::HidAttributes attributes_;
  std::vector<std::uint8_t> bytes_;
  UpsUsages usages_;
  ReportPacker packer_;
  std::map<std::uint8_t, std::vector<std::uint8_t>> last_input_;
};

}  // namespace veltrix::upssim
