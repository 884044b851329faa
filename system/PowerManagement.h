#pragma once

#include <functional>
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

  // What the machine announces around a sleep: true as it goes to sleep,
  // false once it woke (logind's PrepareForSleep).
  using SleepNotice = std::function<void(bool sleeping)>;
  // Who hears the announcements that the backend makes itself. A backend
  // that acts on the machine makes none (the system announces the real sleep
  // to the service's own listener); one that only pretends announces a sleep
  // and a wake-up after each action it took, so that its owner sees what it
  // would see around a real hibernation. The sleep comes on the thread that
  // asked for the action, the wake-up on that thread or on one of the
  // backend's own. Set before the first action.
  virtual void SetSleepNotice(SleepNotice notice) = 0;

  // The backend named by the environment variable AMBERVALE_POWER: "logind"
  // acts on the machine; anything else, or nothing, only records what would
  // have been done, in `data_folder` (a folder name ending in "/", or empty
  // for the working directory). Only the installed service sets "logind", so
  // that tests, benchmarks and demos never take the machine down.
  static std::unique_ptr<PowerManagement> Create(const std::string& data_folder);
};

}  // namespace veltrix::system
