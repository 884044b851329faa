#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "rs232/CommImpBase.h"

namespace veltrix::rs232::posix {

// A virtual serial port (device::VirtualSerialProtocol): the bytes and the
// modem-control lines of an RS-232 port over the connected socket that the
// device (device::posix::VirtualSerialDeviceImp) holds. It behaves as
// SerialCommImp does: a Write discards unread input first, reads wait up to
// the read time-out for more bytes, the character gap sends one byte per
// packet. The port's input lines are asked for on every GetLines; line-state
// packets that arrive between data are kept.
//
// A closed connection (the port unplugged) fails the read or write that
// finds it, and every later one.
//
// Threads: as Comm; Interrupt from any thread.
class VirtualSerialCommImp final : public CommImpBase {
 public:
  static constexpr int kWriteMsPerByte = 10;
  static constexpr int kWriteSlackMs = 50;
  static constexpr int kGapRecoveryMs = 50;
  // How long GetLines waits for the port's answer.
  static constexpr int kLinesTimeoutMs = 500;

  // `fd` stays the device's.
  VirtualSerialCommImp(std::shared_ptr<device::Device> device, int fd, std::uint16_t input_lines);
  ~VirtualSerialCommImp() override;

  int Write(const char* bytes, int length) override;
  int Read(char* buffer, int capacity, const std::string& terminators, int stop_count) override;
  int GetBaudRate() override { return baud_; }
  bool SetBaudRate(int rate) override;
  bool GetLines(int& lines) override;
  bool SetLines(int mask, bool on) override;
  bool Open() override;
  void Interrupt() override;

 private:
  // Takes one packet, waiting up to `timeout_ms`: data joins `pending_`,
  // a line state updates `input_lines_`. 1 one taken, 0 timed out, -1
  // interrupted, closed or failed.
  int Receive(int timeout_ms);
  // Sends one packet within `timeout_ms`.
  bool Send(const std::uint8_t* packet, std::size_t length, int timeout_ms);
  bool SendLines();
  bool Pause(int ms);

  const int fd_;
  int stop_fd_ = -1;
  std::string pending_;  // received data not yet read
  std::uint16_t input_lines_ = 0;
  bool lines_answered_ = false;
  int baud_ = 1200;
  bool dtr_ = false;
  bool rts_ = false;
  bool txd_ = true;  // the cache starts "on"; the break is off until set
  bool break_on_ = false;
  bool broken_ = false;
  std::uint64_t last_gapped_write_ms_ = 0;
};

}  // namespace veltrix::rs232::posix
