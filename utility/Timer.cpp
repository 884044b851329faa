/*
 * Chooses the process-wide timer service and routes Timerable's SetTimer and KillTimer to it: a
 * test override when installed, else a threaded TimerImp on the boot tick source.
 */
#include "utility/Timer.h"

#include <atomic>

#include "utility/TimerImp.h"
#include "utility/posix/BootTickSource.h"

namespace veltrix::utility {
namespace {
// Atomic so that installing an override and looking up the instance may happen on different
// threads.
std::atomic<Timer*> g_override{nullptr};
}

// static
Timer& Timer::Instance() {
  if (Timer* timer = g_override.load()) return *timer;
  static TimerImp instance(std::make_unique<posix::BootTickSource>(), TimerImp::Mode::kThreaded);
  return instance;
}

// static
Timer* Timer::SetInstanceForTesting(Timer* timer) { return g_override.exchange(timer); }

int Timerable::SetTimer(unsigned delay_ms, unsigned period_ms, unsigned count) {
  return Timer::Instance().Add(this, delay_ms, period_ms, count);
}

// Looks the instance up again, so the removal goes to whichever service is installed at this
// moment.
bool Timerable::KillTimer(int id) { return Timer::Instance().Remove(id); }

}  // namespace veltrix::utility
