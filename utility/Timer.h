#pragma once

#include <memory>

#include "utility/Timerable.h"

namespace veltrix::utility {

// The process-wide timer service. Ids are process-wide, increase by one per
// Add and start at 0 (the service's own keep-alive entry); -1 names no timer.
// Add and Remove may be called from any thread, including from inside a
// target's OnTimer.
class Timer {
 public:
  static constexpr int kNoTimer = -1;

  // The service in use: the real one, made on first use, unless a test has
  // installed another with SetInstanceForTesting.
  static Timer& Instance();
  // Installs `timer` (nullptr: back to the real one); returns the previous
  // override. For tests that run time-driven logic under virtual time.
  static Timer* SetInstanceForTesting(Timer* timer);

  virtual ~Timer() = default;
  // First firing after `delay_ms`, then every `period_ms` (0: once), ending
  // after `count` firings (0: no limit). The target is not owned.
  virtual int Add(Timerable* target, unsigned delay_ms, unsigned period_ms, unsigned count) = 0;
  // As Add, but the service owns the target and destroys it when the entry
  // ends or is removed.
  virtual int AddOwned(std::unique_ptr<Timerable> target, unsigned delay_ms, unsigned period_ms,
                       unsigned count) = 0;
  // Whether the entry was pending. Once Remove returns, the target is not
  // called again: a firing in progress on another thread is waited for.
  virtual bool Remove(int id) = 0;
};

}  // namespace veltrix::utility
