#include "daemon/MonitorPacing.h"

#include <algorithm>

namespace veltrix::kelvo::daemon {

unsigned MonitorPacing::NextLook(const State& state, unsigned polling_ms) {
  if (!state.reports_changes || state.counting || state.on_battery || state.commands_running) return polling_ms;
  if (state.to_silence_limit_ms < 0) return kHeartbeatMilliseconds;
  // One millisecond past the limit, so that the look finds it run out.
  return std::min(static_cast<unsigned>(state.to_silence_limit_ms) + 1, kHeartbeatMilliseconds);
}

}  // namespace veltrix::kelvo::daemon
