#pragma once

#include <memory>
#include <string>

namespace veltrix::system {

// The computer's own power actions: whether it can hibernate, hibernating it
// and powering it off. The implementations may be called from any thread;
// each call may block for a few seconds while the system answers. Failures
// answer false and never throw.
class PowerManagement {
 public:
  virtual ~PowerManagement() = default;

  // The system has a working hibernation (it may still refuse it now).
  virtual bool IsHibernationSupported() = 0;
  // Hibernation would be carried out without asking anybody.
  virtual bool IsHibernationAllowed() = 0;
  // Starts hibernation without interaction; true once the system took it.
  virtual bool Hibernate() = 0;
  // Starts powering off without interaction; true once the system took it.
  virtual bool PowerOff() = 0;
  // Reserves (true) or releases (false) the disk space that hibernation
  // needs. Linux keeps no such reservation: the request is traced and
  // answered false.
  virtual bool ReserveHibernationFile(bool reserve) = 0;

  // The backend named by the environment variable AMBERVALE_POWER: "logind"
  // acts on the machine; anything else, or nothing, only records what would
  // have been done, in `data_folder` (a folder name ending in "/", or empty
  // for the working directory). Only the installed service sets "logind", so
  // that tests, benchmarks and demos never take the machine down.
  static std::unique_ptr<PowerManagement> Create(const std::string& data_folder);
};

}  // namespace veltrix::system
