/*
 * Backs the platform-neutral System factory with POSIX objects. System::Instance hands out one
 * process-wide SystemImp, built on its first call. Each Create call returns a new object whose
 * ownership passes to the caller.
 */
#include "system/posix/SystemImp.h"

#include "system/posix/InformationImp.h"
#include "system/posix/MutexImp.h"
#include "system/posix/ProcessImp.h"
#include "system/posix/SynchronizeImp.h"
#include "system/posix/ThreadImp.h"
#include "system/posix/WaitImp.h"

namespace veltrix::system {

// static
System& System::Instance() {
  static posix::SystemImp instance;
  return instance;
}

namespace posix {

std::unique_ptr<Thread> SystemImp::CreateThread() { return std::make_unique<ThreadImp>(); }
std::unique_ptr<Process> SystemImp::CreateProcess() { return std::make_unique<ProcessImp>(); }
std::unique_ptr<Mutex> SystemImp::CreateMutex() { return std::make_unique<MutexImp>(); }
// Light and ordinary mutexes are the same MutexImp here.
std::unique_ptr<Mutex> SystemImp::CreateLightMutex() { return std::make_unique<MutexImp>(); }
std::unique_ptr<Synchronize> SystemImp::CreateSynchronize(bool auto_reset) {
  return std::make_unique<SynchronizeImp>(auto_reset);
}
const Information& SystemImp::GetInformation() {
  // One InformationImp, built on the first call, is shared by every caller, so the returned
  // reference stays valid for the rest of the program.
  static InformationImp information;
  return information;
}
std::unique_ptr<Wait> SystemImp::CreateWait() { return std::make_unique<WaitImp>(); }

}  // namespace posix
}  // namespace veltrix::system
