#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "hid/raw/HidAttributes.h"
#include "upssim/V2eFace.h"
#include "upssim/VirtualDevice.h"

namespace veltrix::upssim {

// The simulated UPS behind one of the maker's USB-to-serial HID bridges: a
// v2e UPS (V2eFace) whose serial line travels in vendor reports (page
// 0xFF01). The older bridge (kOld, device kind 2) has one application
// collection with the baud rate and modem lines as feature values; the
// newer one (kFlowControlled, kind 1) sits inside a UPS collection with a
// module that must be enabled and output/overflow flags. Each output report
// carries up to kDataBytes bytes; a command's reply goes out as input
// reports of up to kDataBytes bytes.
//
// The older bridge answers only while DTR is on and the rate is 2400 baud;
// the newer one only while its module is enabled. One thread.
class BridgeDevice final : public VirtualDevice {
 public:
  enum class Kind { kOld, kFlowControlled };
  static constexpr std::size_t kDataBytes = 8;
  static constexpr std::size_t kMaxQueued = 256;

  BridgeDevice(Kind kind, V2eFace& face, hid::HidAttributes identity, std::string product);

  hid::HidAttributes Attributes() const override { return identity_; }
  std::string ProductString() const override { return product_; }
  const std::vector<std::uint8_t>& Descriptor() const override { return descriptor_; }
  std::optional<std::vector<std::uint8_t>> GetReport(hid::ReportType type, std::uint8_t report_id) override;
  bool SetReport(hid::ReportType type, const std::uint8_t* report, std::size_t length) override;
  std::optional<std::string> GetString(int index) const override;
  std::vector<std::vector<std::uint8_t>> TakeChangedInputReports() override;

  static std::vector<std::uint8_t> OldDescriptor();
  static std::vector<std::uint8_t> FlowControlledDescriptor();

 private:
  void OnBytes(const std::uint8_t* bytes, std::size_t count);
  void Queue(std::vector<std::uint8_t> report);

  const Kind kind_;
  V2eFace& face_;
  const hid::HidAttributes identity_;
  const std::string product_;
  const std::vector<std::uint8_t> descriptor_;
  int baud_code_ = 0;  // 1200
  bool dtr_ = false;
  bool rts_ = false;
  bool module_enabled_ = false;
  std::string line_;
  std::deque<std::vector<std::uint8_t>> queued_;
};

}  // namespace veltrix::upssim
