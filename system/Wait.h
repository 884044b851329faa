#pragma once

#include "system/Waitable.h"

namespace veltrix::system {

// Waits on a set of up to kMaxObjects Waitables. Not thread-safe.
class Wait {
 public:
  static constexpr int kMaxObjects = 64;
  static constexpr int kTimeout = -2;
  static constexpr int kFailed = -1;

  virtual ~Wait() = default;
  // The index (in order of Add) of a signalled object; kTimeout on time-out
  // or when the set is empty; kFailed on failure. -1 ms waits without limit.
  virtual int WaitAny(int milliseconds) = 0;
  // 0 once every object is signalled (and acquired); kTimeout, kFailed.
  virtual int WaitAll(int milliseconds) = 0;
  // False when the set is full.
  virtual bool Add(Waitable* waitable) = 0;
  // Whether the object was in the set.
  virtual bool Remove(Waitable* waitable) = 0;
  virtual Waitable* At(int index) const = 0;
};

}  // namespace veltrix::system
