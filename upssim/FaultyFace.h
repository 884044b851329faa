#pragma once

#include <cstdint>
#include <string>

#include "upssim/SerialFace.h"

namespace veltrix::upssim {

// A serial port with something broken behind it, for testing that a host
// neither hangs nor takes it for a UPS: it shows DSR and CTS like a data
// UPS and hears the host at 2400 baud, but either never answers (silent)
// or answers every burst with twice as many bytes of noise (garbage), drawn
// from a fixed sequence that includes the framing bytes of the serial
// protocols (CR, '(', '#', block headers).
//
// One thread (the simulator's).
class FaultyFace final : public SerialFace {
 public:
  static constexpr int kBaudRate = 2400;

  explicit FaultyFace(bool garbage) : garbage_(garbage) {}

  int BaudRate() const override { return kBaudRate; }
  std::string Receive(const std::string& bytes) override;
  void Reset() override {}

 private:
  const bool garbage_;
  std::uint32_t state_ = 0x2545F491u;
};

}  // namespace veltrix::upssim
