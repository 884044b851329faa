#pragma once

#include <memory>

#include "system/Information.h"
#include "system/Mutex.h"
#include "system/Process.h"
#include "system/Synchronize.h"
#include "system/Thread.h"
#include "system/Wait.h"

namespace veltrix::system {

// Factory of the platform objects. Callers own what the Create operations
// return. Thread-safe.
class System {
 public:
  static System& Instance();

  virtual ~System() = default;
  virtual std::unique_ptr<Thread> CreateThread() = 0;
  virtual std::unique_ptr<Process> CreateProcess() = 0;
  virtual std::unique_ptr<Mutex> CreateMutex() = 0;
  virtual std::unique_ptr<Mutex> CreateLightMutex() = 0;
  virtual std::unique_ptr<Synchronize> CreateSynchronize(bool auto_reset) = 0;
  // The process-wide object, owned by System.
  virtual const Information& GetInformation() = 0;
  virtual std::unique_ptr<Wait> CreateWait() = 0;
};

}  // namespace veltrix::system
