#pragma once

namespace veltrix::ups::base {

// The codes of Ups::GetVoltageSensitivity and Ups::SetVoltageSensitivity:
// how readily the UPS moves to battery on a distorted input.
struct VoltageSensitivity {
  static constexpr int kLow = 0;
  static constexpr int kMedium = 1;
  static constexpr int kHigh = 2;
};

}  // namespace veltrix::ups::base
