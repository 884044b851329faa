#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ups/protocol/v3/Responser.h"

namespace veltrix::ups::protocol::v3 {

// A reply of unsigned little-endian numbers. Its layout comes from the
// command (ForCommand): whether the payload starts with the echoed command
// byte, and the width of each number (1 or 2 bytes). A payload of another
// length, or whose echo is not the command, is rejected.
//
// Layouts: 10 (features), 11 (four transfer-range offsets) without echo; 32
// capacity and battery mV; 33 runtime s; 34 status byte; 35 input and output
// V; 37 load %; 39 output W; 40 output byte; 41 cause of the last transfer;
// 61 capability byte; 62 two ratings; 63 rated battery mV; 128 alarm state;
// 129 low-battery %; 130 low-runtime s; 131 and 132 transfer V; 133 test
// result; 134 and 135 delays in minutes; 136 nominal input V.
//
// Plain object; one exchange at a time.
class ValueResponser final : public Responser {
 public:
  // The responser of `command`; one without fields (that parses nothing)
  // for a command of no known layout.
  static ValueResponser ForCommand(int command);
  // Whether `command` has a known layout.
  static bool Known(int command);

  ValueResponser(int command, bool echo, std::vector<int> widths);

  bool Parse(const std::string& payload) override;
  // The `index`th number of the last good reply; 0 before one.
  int Get(std::size_t index) const { return index < values_.size() ? values_[index] : 0; }
  int GetCommand() const { return command_; }
  bool HasValues() const { return has_values_; }
  std::size_t GetPayloadLength() const;

 private:
  int command_;
  bool echo_;
  std::vector<int> widths_;
  std::vector<int> values_;
  bool has_values_ = false;
};

}  // namespace veltrix::ups::protocol::v3
