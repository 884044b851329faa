#pragma once

namespace veltrix::ups::base {

// The states of Ups::GetOutputCountdownState.
struct OutputCountdownState {
  static constexpr int kNone = 0;
  // Answered only by the contact-closure UPS while its own shutdown sequence
  // runs.
  static constexpr int kShutdownSequence = 1;
  static constexpr int kOffCountdown = 2;
  // The output is off and a restart countdown runs.
  static constexpr int kOnCountdown = 3;
};

}  // namespace veltrix::ups::base
