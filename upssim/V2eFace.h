#pragma once

#include <string>

#include "upssim/SerialFace.h"
#include "upssim/UpsModel.h"

namespace veltrix::upssim {

// The v2e face of the simulated UPS: answers one command line (without its
// CR) from the physical model, as a serial UPS of that protocol would, and
// carries out the settings, tests and output commands on the model. The
// status reports the settings that changed since the previous status (the P
// field), so that a host re-reads them.
//
// Answers are whole reply lines ("#...\r"); the sync line and an unknown
// command get no answer. On a serial line it takes a command at its CR
// (Receive); a command longer than kMaxCommand is answered as unknown.
// One thread (the simulator's).
class V2eFace final : public SerialFace {
 public:
  static constexpr int kRatedPower = 900;
  static constexpr int kRatedInputVoltage = 230;
  static constexpr int kBaudRate = 2400;
  static constexpr std::size_t kMaxCommand = 64;

  explicit V2eFace(UpsModel& model);

  std::string Answer(const std::string& command);

  int BaudRate() const override { return kBaudRate; }
  std::string Receive(const std::string& bytes) override;
  void Reset() override {
    line_.clear();
    overlong_ = false;
  }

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
  std::string line_;
  bool overlong_ = false;
};

}  // namespace veltrix::upssim
