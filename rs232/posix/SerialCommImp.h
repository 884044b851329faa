#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "rs232/CommImpBase.h"

namespace veltrix::rs232::posix {

// A serial port on a tty: the descriptor belongs to the device
// (device::posix::SerialDeviceImp), which opened it raw 8N1 at 1200 baud,
// non-blocking and exclusive. Reads wait with poll() on the tty and an
// eventfd, so Interrupt ends a wait at once; each wait for more bytes is
// bounded by the read time-out, and the whole read by ReadDeadlineMs. Every Write first discards both queues
// (tcflush TCIOFLUSH). Lines through TIOCMGET/TIOCMBIS/TIOCMBIC, the break
// state through TIOCSBRK/TIOCCBRK; a tty without modem lines (a pty) answers
// GetLines and SetLines of DTR/RTS with false.
//
// A read or write that finds the port gone (EIO, ENODEV, a hang-up) fails,
// and so does every later one: an unplugged USB adapter is a lost UPS.
//
// Threads: as Comm; Interrupt from any thread.
class SerialCommImp final : public CommImpBase {
 public:
  // Wait for a write to complete: kWriteSlackMs + kWriteMsPerByte per byte.
  static constexpr int kWriteMsPerByte = 10;
  static constexpr int kWriteSlackMs = 50;
  // A gapped write started within this long after the previous one ended
  // waits one gap first.
  static constexpr int kGapRecoveryMs = 50;

  // `fd` stays the device's.
  SerialCommImp(std::shared_ptr<device::Device> device, int fd);
  ~SerialCommImp() override;

  int Write(const char* bytes, int length) override;
  int Read(char* buffer, int capacity, const std::string& terminators, int stop_count) override;
  int GetBaudRate() override;
  bool SetBaudRate(int rate) override;
  bool GetLines(int& lines) override;
  bool SetLines(int mask, bool on) override;
  bool Open() override;
  void Interrupt() override;

 private:
  // Waits up to `timeout_ms` for `events` on the tty. 1 ready, 0 timed out,
  // -1 interrupted or failed.
  int WaitFor(short events, int timeout_ms);
  // Sleeps `ms` unless interrupted; false when interrupted.
  bool Pause(int ms);
  // Writes all of `bytes` within `timeout_ms`; the count written.
  int WriteSome(const char* bytes, int length, int timeout_ms);
  void NoteFailure(int error);

  const int fd_;
  int stop_fd_ = -1;
  bool dtr_ = false;
  bool rts_ = false;
  bool txd_ = true;  // the cache starts "on", as the port's settings leave it
  bool broken_ = false;
  std::uint64_t last_gapped_write_ms_ = 0;
};

}  // namespace veltrix::rs232::posix
