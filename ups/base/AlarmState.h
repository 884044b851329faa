#pragma once

namespace veltrix::ups::base {

// The states that Ups::GetAlarmState answers.
struct AlarmState {
  static constexpr int kDisabled = 1;
  static constexpr int kEnabled = 2;
  // An alarm that sounded and was silenced; it is still enabled.
  static constexpr int kMuted = 3;
};

}  // namespace veltrix::ups::base
