#pragma once

namespace veltrix::utility::posix {

// Numbers of the notifications that the MessageAdapter hands to its owner.
// Each has its own handler name in the owner's queue ("MessageEvent-<n>").
struct Message {
  // The session ends (SIGTERM, SIGINT, SIGHUP): wparam 1, lparam 0.
  static constexpr int kEndSession = 22;
  // The wall clock was set.
  static constexpr int kTimeChange = 30;
  // Sleep and resume notices; wparam is the power event.
  static constexpr int kPowerBroadcast = 536;
  // Device arrival and removal.
  static constexpr int kDeviceChange = 537;
};

}  // namespace veltrix::utility::posix
