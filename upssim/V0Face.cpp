/*
 * Works out the contact-closure input lines from the host's output lines on each poll, and turns a
 * long DTR hold into a model shutdown countdown. The DTR state is kept between calls; elapsed time
 * is unsigned, so now_ms must not go backwards.
 */
#include "upssim/V0Face.h"

#include <utility>

namespace veltrix::upssim {

using Protocol = device::VirtualSerialProtocol;

V0Face::V0Face(UpsModel& model, Trace trace) : model_(model), trace_(std::move(trace)) {}

std::uint16_t V0Face::Lines(std::uint16_t outputs, std::uint64_t now_ms) {
  const bool dtr = (outputs & Protocol::kDtr) != 0;
  // Every DTR edge restarts the hold timer and rearms the request, so only an unbroken hold
  // counts.
  if (dtr != dtr_) {
    dtr_ = dtr;
    dtr_since_ms_ = now_ms;
    requested_ = false;
  }
  if (dtr_ && !requested_ && now_ms - dtr_since_ms_ >= kShutdownHoldMs) {
    requested_ = true;
    // When the output is already off or a countdown is running, the request is still marked as
    // taken for this hold but changes nothing.
    if (model_.OutputOn() && model_.ShutdownDelay() == UpsModel::kNoCountdown) {
      model_.SetShutdownDelay(kShutdownDelaySeconds);
      if (trace_) trace_("contact closure: shutdown requested (DTR held), output off in " +
                         std::to_string(kShutdownDelaySeconds) + " s");
    }
  }
  const bool brk = (outputs & Protocol::kBreak) != 0;
  const bool supply = brk || (outputs & Protocol::kRts) != 0;
  std::uint16_t lines = 0;
  if (supply && model_.UtilityUsable()) lines |= Protocol::kCts;
  if ((supply && !model_.BelowCapacityLimit()) || brk) lines |= Protocol::kDcd;
  return lines;
}

}  // namespace veltrix::upssim
