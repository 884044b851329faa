/*
 * Declares the final POSIX implementation of System, whose overrides each create, or hand out, one
 * kind of platform object.
 */
#pragma once

#include "system/System.h"

namespace veltrix::system::posix {

class SystemImp final : public System {
 public:
  std::unique_ptr<Thread> CreateThread() override;
  std::unique_ptr<Process> CreateProcess() override;
  std::unique_ptr<Mutex> CreateMutex() override;
  std::unique_ptr<Mutex> CreateLightMutex() override;
  std::unique_ptr<Synchronize> CreateSynchronize(bool auto_reset) override;
  const Information& GetInformation() override;
  std::unique_ptr<Wait> CreateWait() override;
};

}  // namespace veltrix::system::posix
