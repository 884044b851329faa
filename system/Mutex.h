#pragma once

namespace veltrix::system {

// A recursive lock. Both kinds made by System (the plain and the light one)
// may be locked again by the thread that holds them. Take it through a
// ScopedLock. Thread-safe.
class Mutex {
 public:
  virtual ~Mutex() = default;
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
};

}  // namespace veltrix::system
