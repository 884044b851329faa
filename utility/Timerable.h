#pragma once

namespace veltrix::utility {

// A timer target. OnTimer and OnTimerEnd run on the timer thread (or, under
// virtual time, on the thread that advances it) and must only post events or
// do short work: a slow callback delays every other timer.
class Timerable {
 public:
  virtual ~Timerable() = default;
  virtual void OnTimer(int id) = 0;
  // After the firing that is the entry's last; not after a removal.
  virtual void OnTimerEnd(int /*id*/) {}

  // Add / Remove on Timer::Instance with this object as target.
  int SetTimer(unsigned delay_ms, unsigned period_ms, unsigned count);
  bool KillTimer(int id);
};

}  // namespace veltrix::utility
