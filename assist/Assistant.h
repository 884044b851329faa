#pragma once

#include <functional>
#include <string>
#include <vector>

#include "assist/Action.h"
#include "assist/Launcher.h"
#include "assist/SessionList.h"
#include "assist/SystemManager.h"
#include "assist/UdevRules.h"

namespace veltrix::kelvo::assist {

// Carries out the assistant's actions: every action of the set in ascending
// bit order, a pause of 1000 ms after each one, every failure written to the
// log and passed over. The thread that created it calls it.
class Assistant {
 public:
  // Where the parts are and how the machine is reached.
  struct Setup {
    // The service manager; null on a machine without one (the service is
    // then a background process that is started and stopped, never
    // installed).
    SystemManager* manager = nullptr;
    UdevRules* rules = nullptr;
    Launcher* launcher = nullptr;
    SessionList* sessions = nullptr;
    std::string unit = "kelvod.service";
    std::string daemon_program;      // kelvod
    std::string program_folder;      // kelvo, kelvouser
    std::string rule_source;         // the rule file placed by "install driver"
    std::string rule_name;           // its name in the rule folder
    std::string runtime_folder;      // the service's runtime folder (the gadgets' quit flag)
    std::string help_page;           // empty: none installed
    bool in_desktop_session = false;  // a display to open the help on
    uid_t own_uid = 0;
    std::string proc_root = "/proc";
    std::string sys_root = "/sys";
    // logind's answer to CanHibernate; empty when it gives none.
    std::function<std::string()> can_hibernate;
    std::function<void(int milliseconds)> pause;
    std::function<void(const std::string& line)> log;
  };

  explicit Assistant(Setup setup);

  // Runs the actions of `actions`; always completes.
  void Execute(ActionSet actions);
  // One action; false when it failed (already logged).
  bool Run(Action action);

 private:
  bool StopService();
  bool StartService();
  bool InstallDriver();
  bool UninstallDriver();
  // Reloads the rules and announces the devices again, both also when the
  // other fails (the rule applies from the next start of udev and the next
  // plug-in in any case).
  bool ApplyRules(const std::string& action);
  bool StartUserProgram(const std::string& name);
  bool StopUserProgram(const std::string& name);
  bool CheckHibernation(bool enable);
  bool RaiseGadgetQuitFlag();
  bool ClearGadgetQuitFlag();
  bool ShowHelp();
  void Log(const std::string& line) const;

  Setup setup_;
};

}  // namespace veltrix::kelvo::assist
