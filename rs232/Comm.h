#pragma once

#include <string>

namespace veltrix::rs232 {

// A byte channel to a serial UPS: a real RS-232 port, the virtual serial
// transport, or a serial line tunnelled through HID reports. It writes bytes,
// reads bytes until a terminator or a count, and reads and drives the
// modem-control lines. It knows nothing of UPS protocols.
//
// Failures are results (false, 0, or -1 for a failure of the HID layer);
// nothing throws to the caller.
//
// Threads: one thread at a time, the owning UPS object's or examiner's.
class Comm {
 public:
  // Line bits: 1 << (pin - 1) on the 9-pin connector.
  static constexpr int kDcd = 0x001;  // input
  static constexpr int kTxd = 0x004;  // output: on = break condition
  static constexpr int kDtr = 0x008;  // output
  static constexpr int kDsr = 0x020;  // input
  static constexpr int kRts = 0x040;  // output
  static constexpr int kCts = 0x080;  // input
  static constexpr int kRi = 0x100;   // input
  // Lines that cannot be driven; SetLines with any of them fails at once.
  static constexpr int kNotDrivable = 0x1B3;
  // No count limit (Read), no terminator (ReadUntil).
  static constexpr int kNone = -1;

  Comm() = default;
  Comm(const Comm&) = delete;
  Comm& operator=(const Comm&) = delete;
  virtual ~Comm() = default;

  // Bytes written; 0 or less on failure. A serial port discards unread input
  // first, so a reply never mixes with what came before the command.
  virtual int Write(const char* bytes, int length) = 0;
  // Reads into `buffer` until one of the bytes of `terminators` arrives (it
  // stays in the buffer and is counted), `stop_count` bytes have arrived
  // (kNone: no limit), the buffer is full, or the line stays silent for the
  // read time-out. Bytes read; negative on failure.
  virtual int Read(char* buffer, int capacity, const std::string& terminators, int stop_count) = 0;
  // Read with one terminator byte (kNone: none).
  virtual int ReadUntil(char* buffer, int capacity, int terminator, int stop_count) = 0;
  virtual int GetBaudRate() = 0;
  virtual bool SetBaudRate(int rate) = 0;
  // The line bits; false (and `lines` untouched) when the channel cannot read
  // them.
  virtual bool GetLines(int& lines) = 0;
  // Drives the output lines in `mask` on or off; false for a line that cannot
  // be driven, or when the channel has no lines.
  virtual bool SetLines(int mask, bool on) = 0;
  // Pause in ms before every transmitted byte but the first; 0 sends in one
  // piece.
  virtual void SetCharGap(int ms) = 0;
  virtual int GetCharGap() = 0;
  // How long a read waits for a byte, ms.
  virtual void SetReadTimeout(int ms) = 0;
  virtual int GetReadTimeout() = 0;
  // An integer kept with the channel, not interpreted by it.
  virtual void SetUserValue(int value) = 0;
  virtual int GetUserValue() = 0;
  // Prepares the channel after construction; CreateComm calls it once.
  virtual bool Open() = 0;
  // Any thread: makes a read or write in progress, and every later one,
  // return at once, so that a UPS object that stops never waits out a
  // time-out. A channel without waits may ignore it.
  virtual void Interrupt() {}
};

}  // namespace veltrix::rs232
