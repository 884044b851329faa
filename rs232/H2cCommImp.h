#pragma once

#include <memory>

#include "rs232/H2cCommImpBase.h"

namespace veltrix::rs232 {

// The older USB-to-serial bridge (device kind 2): a serial line in the
// vendor reports of one application collection (0xFF01:0x1D). Each byte
// goes out in an output report of its own; received bytes come in input
// reports; the baud rate and the modem lines are feature values.
//
// Threads: as H2cCommImpBase.
class H2cCommImp final : public H2cCommImpBase {
 public:
  static constexpr int kReadTimeoutMs = 150;

  explicit H2cCommImp(std::shared_ptr<device::Device> device);
  ~H2cCommImp() override;

  bool Open() override;
  int Write(const char* bytes, int length) override;
  int GetBaudRate() override;
  bool SetBaudRate(int rate) override;
  bool GetLines(int& lines) override;
  bool SetLines(int mask, bool on) override;

 private:
  void OnInputReport(const std::uint8_t* report, std::size_t length) override;

  const hid::HidField* baud_ = nullptr;
  const hid::HidField* dtr_field_ = nullptr;
  const hid::HidField* rts_field_ = nullptr;
  const hid::HidField* cts_ = nullptr;
  const hid::HidField* dsr_ = nullptr;
  const hid::HidField* ri_ = nullptr;
  const hid::HidField* dcd_ = nullptr;
  const hid::HidField* in_count_ = nullptr;
  const hid::HidField* in_data_ = nullptr;
  const hid::HidField* out_count_ = nullptr;
  const hid::HidField* out_data_ = nullptr;
  bool dtr_ = false;
  bool rts_ = false;
};

}  // namespace veltrix::rs232
