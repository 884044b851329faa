#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "upssim/SerialFace.h"
#include "upssim/UpsModel.h"

namespace veltrix::upssim {

// The contact-closure face of the simulated UPS: no data, only relay
// contacts on the modem-status inputs, supplied by the host's RTS or by TxD
// held at break (a pin-3 cable). The utility contact (CTS) is closed while
// the model runs from usable mains, the battery contact (DCD) while the
// charge is above the model's low-battery limit; TxD at break also reaches
// DCD directly, so that the cable answers when both contacts are open. DSR
// stays off. DTR held on for kShutdownHoldMs is the shutdown request: the
// model cuts its output kShutdownDelaySeconds (model time) later; the
// request is taken once per hold.
//
// One thread (the simulator's).
class V0Face final : public SerialFace {
 public:
  static constexpr std::uint64_t kShutdownHoldMs = 5000;
  static constexpr int kShutdownDelaySeconds = 2;

  using Trace = std::function<void(const std::string&)>;

  V0Face(UpsModel& model, Trace trace);

  int BaudRate() const override { return 0; }
  std::string Receive(const std::string&) override { return {}; }
  void Reset() override {}
  std::uint16_t Lines(std::uint16_t outputs, std::uint64_t now_ms) override;

 private:
  UpsModel& model_;
  Trace trace_;
  bool dtr_ = false;
  std::uint64_t dtr_since_ms_ = 0;
  bool requested_ = false;  // during this hold
};

}  // namespace veltrix::upssim
