#pragma once

#include "system/Waitable.h"

namespace veltrix::system {

// An event object: signalled by Set, unsignalled by Reset. An auto-reset
// event is unsignalled again by the one waiter it releases; a manual-reset
// event stays signalled until Reset. Thread-safe.
class Synchronize {
 public:
  // Results of Wait.
  static constexpr int kTimeout = 0;
  static constexpr int kFailed = 1;
  static constexpr int kSignalled = 2;
  static constexpr int kInfinite = -1;

  virtual ~Synchronize() = default;
  virtual Waitable* GetWaitable() = 0;
  virtual bool Reset() = 0;
  virtual bool Set() = 0;
  // Waits up to `milliseconds` (kInfinite: no limit). The time counts while
  // the machine sleeps, so a wait that spans a suspend ends at resume.
  virtual int Wait(int milliseconds) = 0;
};

}  // namespace veltrix::system
