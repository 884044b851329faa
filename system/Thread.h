#pragma once

#include <cstdint>

#include "system/Waitable.h"

namespace veltrix::system {

using ThreadRoutine = int (*)(void* argument);

// A thread of the process. Not thread-safe: one owner drives it, except
// Wait and the Waitable, which any thread may use.
class Thread {
 public:
  // States.
  static constexpr int kNotRunning = 0;
  static constexpr int kSuspended = 1;
  static constexpr int kRunning = 2;
  static constexpr int kError = 3;
  // Priority levels, idle to time critical.
  static constexpr int kPriorityIdle = 0;
  static constexpr int kPriorityNormal = 3;
  static constexpr int kPriorityTimeCritical = 6;

  virtual ~Thread() = default;
  // The kernel's id of the thread (0 before the first Start).
  virtual std::uint32_t GetThreadId() const = 0;
  // Signalled once the thread has ended.
  virtual Waitable* GetWaitable() = 0;
  // Fails when no routine is given or the state is not kNotRunning. A thread
  // started suspended runs its routine only after Resume.
  virtual bool Start(ThreadRoutine routine, void* argument, bool suspended) = 0;
  // Returns the previous suspend count, -1 on failure.
  virtual int Resume() = 0;
  // A running thread cannot be stopped from outside on this platform: only a
  // thread that has not begun its routine can be suspended. Returns the
  // previous suspend count, -1 on failure.
  virtual int Suspend() = 0;
  // Forcibly ending a thread is not possible safely here; this returns false
  // and leaves the thread alone. Threads end by their own stop flags.
  virtual bool Terminate() = 0;
  // True when the thread has ended within `milliseconds` (-1: no limit).
  virtual bool Wait(int milliseconds) = 0;
  virtual bool SetPriority(int level) = 0;
  virtual int GetPriority() const = 0;
  virtual ThreadRoutine GetRoutine() const = 0;
  virtual void* GetArgument() const = 0;
  // The routine's result, -1 while unknown.
  virtual int GetExitCode() const = 0;
  virtual int GetState() const = 0;
  // Sleeps the calling thread.
  virtual void Sleep(int seconds, int milliseconds, int microseconds) = 0;
};

}  // namespace veltrix::system
