#pragma once

#include <memory>
#include <string>

#include "device/Device.h"
#include "rs232/Comm.h"

namespace veltrix::rs232 {

// The settings every channel keeps: its device (shared, so that it outlives
// the channel), the character gap, the read time-out and the user value.
// ReadUntil is Read with a one-byte terminator string.
//
// Threads: as Comm.
class CommImpBase : public Comm {
 public:
  static constexpr int kDefaultReadTimeoutMs = 500;

  explicit CommImpBase(std::shared_ptr<device::Device> device) : device_(std::move(device)) {}

  int ReadUntil(char* buffer, int capacity, int terminator, int stop_count) override;
  void SetCharGap(int ms) override { char_gap_ = ms < 0 ? 0 : ms; }
  int GetCharGap() override { return char_gap_; }
  void SetReadTimeout(int ms) override { read_timeout_ = ms < 0 ? 0 : ms; }
  int GetReadTimeout() override { return read_timeout_; }
  void SetUserValue(int value) override { user_value_ = value; }
  int GetUserValue() override { return user_value_; }
  bool Open() override { return true; }

  // The longest one Read of `capacity` bytes may take in all: one read
  // time-out plus twice the time the bytes take on the wire at `baud` (10
  // bits a byte; an unknown speed counts as 1200), so that a line trickling
  // single bytes cannot hold a reader far beyond the reply it waits for.
  int ReadDeadlineMs(int capacity, int baud) const;

 protected:
  const std::shared_ptr<device::Device>& device() const { return device_; }

 private:
  const std::shared_ptr<device::Device> device_;
  int char_gap_ = 0;
  int read_timeout_ = kDefaultReadTimeoutMs;
  int user_value_ = 0;
};

}  // namespace veltrix::rs232
