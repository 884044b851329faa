#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "upssim/SerialFace.h"
#include "upssim/UpsModel.h"

namespace veltrix::upssim {

// The v3 face of the simulated UPS: the block transport (request blocks
// acknowledged or refused, replies in blocks of up to 8 bytes, each waiting
// for the host's acknowledgement) with the check function given at
// construction (0 CRC-8, 1 XOR), and the commands answered from the physical
// model. It supports every command a v3 host uses except 41 and 61, and
// announces that in its support map; the changed notice (9) lists the
// settings that changed since it was last asked. Writes change the model:
// alarm (192), low-battery limit (193), low-runtime limit (194), transfer
// voltages (195, 196), tests (197), output delays in minutes (198 shutdown,
// 199 restart; 0xFFFF none).
//
// One thread (the simulator's).
class V3Face final : public SerialFace {
 public:
  static constexpr int kBaudRate = 2400;
  static constexpr int kRatedPower = 900;
  static constexpr int kRatedSecond = 1500;
  static constexpr int kRatedBatteryMv = 24000;
  static constexpr int kRangeStep = 5;

  V3Face(UpsModel& model, int check);

  int BaudRate() const override { return kBaudRate; }
  std::string Receive(const std::string& bytes) override;
  void Reset() override;

  // The reply payload to one whole request (a command and its value bytes);
  // empty for a write, none for a command the UPS does not support.
  std::optional<std::string> Answer(const std::string& request);
  bool Supports(int command) const;

 private:
  std::string Take(std::size_t& at, const std::string& bytes);
  std::string NextBlock();
  std::string Changed();

  UpsModel& model_;
  const int check_;
  std::string block_;    // the request block coming in
  std::string request_;  // the request gathered so far
  std::size_t request_length_ = 0;
  std::vector<std::string> reply_;  // blocks of the reply being sent
  std::size_t sent_ = 0;            // reply blocks sent and acknowledged
  // Settings as last reported by the changed notice.
  int seen_low_, seen_high_, seen_limit_, seen_time_limit_, seen_alarm_;
};

}  // namespace veltrix::upssim
