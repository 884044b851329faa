#pragma once

#include <string>

#include "upssim/UpsModel.h"

namespace veltrix::upssim {

// The v2e face of the simulated UPS: answers one command line (without its
// CR) from the physical model, as a serial UPS of that protocol would, and
// carries out the settings, tests and output commands on the model. The
// status reports the settings that changed since the previous status (the P
// field), so that a host re-reads them.
//
// Answers are whole reply lines ("#...\r"); the sync line and an unknown
// command get no answer. One thread (the simulator's).
class V2eFace {
 public:
  static constexpr int kRatedPower = 900;
  static constexpr int kRatedInputVoltage = 230;

  explicit V2eFace(UpsModel& model);

  std::string Answer(const std::string& command);

  // The model's delay text of Z and S ("0", ".x" tenths of a minute, "dd"
  // minutes) in seconds; -1 when malformed.
  static int DecodeDelay(const std::string& text);

 private:
  std::string Status();
  std::string Flags() const;
  std::string Setting(const std::string& command);
  std::string Output(const std::string& command);

  UpsModel& model_;
  int seen_sensitivity_;
  int seen_low_, seen_high_, seen_limit_;
  bool seen_alarm_enabled_;
};

}  // namespace veltrix::upssim
