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
  // Power events (wparam of kPowerBroadcast). kPowerSuspend is answered
  // before the system sleeps: the system waits (a few seconds at most) for
  // the owner's handler. kPowerSuspendFailed: an announced sleep or power-off
  // did not happen; the owner takes it back as after a resume.
  static constexpr long kPowerSuspendFailed = 2;
  static constexpr long kPowerSuspend = 4;
  static constexpr long kPowerResume = 7;
  // The system powers off or reboots: wparam 0, lparam 0. The system waits
  // (a few seconds at most) for the owner's handler, which is the last
  // chance to stop watching the UPS and save state.
  static constexpr int kShutdownNotice = 0x8010;
  // Device arrival and removal.
  static constexpr int kDeviceChange = 537;
};

}  // namespace veltrix::utility::posix
