#pragma once

namespace veltrix::kelvo::daemon {

// When the power monitor looks at the UPS. A UPS that tells of its changes
// by itself (Ups::ReportsChanges) is looked at the moment it does; the
// periodic look runs only while something moves with time: readings that
// count over several looks a period apart (a confirmation of the input
// condition, a self-test followed), a power failure or a load on battery,
// external commands to reap, or a UPS that must be asked. Otherwise the
// next look is when the UPS's silence limit runs out (a UPS silent that long
// is lost), and at the latest after kHeartbeatMilliseconds.
//
// Threads: none of its own; plain values.
class MonitorPacing {
 public:
  static constexpr unsigned kHeartbeatMilliseconds = 30000;

  struct State {
    // The UPS tells of its changes by itself.
    bool reports_changes = false;
    // The last look counted towards a decision that needs more looks.
    bool counting = false;
    // A power failure is in progress or the load runs on battery.
    bool on_battery = false;
    // External commands run and are reaped by the looks.
    bool commands_running = false;
    // Ups::MillisecondsToSilenceLimit: -1 without a limit.
    int to_silence_limit_ms = -1;
  };

  // Milliseconds until the next look; `polling_ms` is the period of the
  // periodic look.
  static unsigned NextLook(const State& state, unsigned polling_ms);
  // Whether a change the UPS told of is looked at at once. Not while looks
  // count: each of those must come a period after the one before, and the
  // periodic look comes within one period anyway.
  static bool LooksAtChange(const State& state) { return !state.counting; }
};

}  // namespace veltrix::kelvo::daemon
