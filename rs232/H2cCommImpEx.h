#pragma once

#include <atomic>
#include <memory>

#include "rs232/H2cCommImpBase.h"
#include "system/Synchronize.h"

namespace veltrix::rs232 {

// The flow-controlled USB-to-serial bridge (device kind 1), inside the UPS
// collection (0x84:0x04) of a HID power device: data in sub-collection
// 0xFF01:0x1B with output-full and overflow flags, a module that must be
// enabled and report ready (sub-collection 0xFF01:0x19). Output goes in
// chunks as large as an output report carries (one byte with a character
// gap), waiting while the bridge reports its output full. The line speed is
// fixed (2400 baud) and there are no modem lines to drive.
//
// Every wait is bounded: module ready kReadyTimeoutMs (at Open and before a
// write), output not full kNotFullTimeoutMs.
//
// Threads: as H2cCommImpBase; the flag values are atomic, written by the
// reader thread.
class H2cCommImpEx final : public H2cCommImpBase {
 public:
  static constexpr int kReadyTimeoutMs = 3000;
  static constexpr int kNotFullTimeoutMs = 500;

  explicit H2cCommImpEx(std::shared_ptr<device::Device> device);
  ~H2cCommImpEx() override;

  bool Open() override;
  int Write(const char* bytes, int length) override;
  int GetBaudRate() override { return 2400; }
  bool SetBaudRate(int) override { return true; }
  bool GetLines(int&) override { return true; }
  bool SetLines(int, bool) override { return true; }

 private:
  void OnInputReport(const std::uint8_t* report, std::size_t length) override;
  bool EnableModule();

  const hid::HidField* in_count_ = nullptr;
  const hid::HidField* in_data_ = nullptr;
  const hid::HidField* out_count_ = nullptr;
  const hid::HidField* out_data_ = nullptr;
  const hid::HidField* out_full_ = nullptr;
  const hid::HidField* out_overflow_ = nullptr;
  const hid::HidField* in_overflow_ = nullptr;
  const hid::HidField* out_overflow_initial_ = nullptr;
  const hid::HidField* in_overflow_initial_ = nullptr;
  const hid::HidField* clear_out_overflow_ = nullptr;
  const hid::HidField* clear_in_overflow_ = nullptr;
  const hid::HidField* module_enable_ = nullptr;
  const hid::HidField* module_ready_ = nullptr;
  const hid::HidField* module_ready_initial_ = nullptr;
  std::atomic<bool> full_{false};
  std::atomic<bool> overflow_{false};
  std::unique_ptr<system::Synchronize> ready_;     // manual reset
  std::unique_ptr<system::Synchronize> not_full_;  // auto reset
  bool opened_ = false;
};

}  // namespace veltrix::rs232
