/*
 * Carries out each requested action through the service manager, the udev rule folder, the process
 * launcher and the session list, all reached through pointers held in the kept Setup. Execute
 * walks the bits from 0 to 15, hands each set bit to Run, logs "<name>: failed" when it returns
 * false, and pauses after every action whether it worked or not. The rules, launcher and sessions
 * pointers are used without a check, so they must be set before any action that needs them runs;
 * only the manager may be null.
 */
#include "assist/Assistant.h"

#include <fcntl.h>
#include <cerrno>
#include <sys/stat.h>

#include "assist/HibernationCheck.h"
#include "gadget/QuitFlag.h"
#include "system/posix/Syscall.h"

namespace veltrix::kelvo::assist {

namespace sys = system::posix::sys;

namespace {

// The pause after each action and, without a service manager, also after stopping or starting the
// background process.
constexpr int kPauseMilliseconds = 1000;
// Time allowed for each "-stop" request, counted per program instance.
constexpr int kStopProgramTimeoutMs = 15000;
// Runs a program as the user of another session: its ids, its supplementary
// groups, and the session's runtime folder and bus in the environment.
constexpr const char* kSetpriv = "/usr/bin/setpriv";
// Run by setpriv, env adds the session's variables to the environment and then starts the program.
constexpr const char* kEnv = "/usr/bin/env";

}  // namespace

Assistant::Assistant(Setup setup) : setup_(std::move(setup)) {}

// Without a log callback, lines are dropped.
void Assistant::Log(const std::string& line) const {
  if (setup_.log) setup_.log(line);
}

void Assistant::Execute(ActionSet actions) {
  // Bit order decides the sequence, not the command line: "-start service -stop service" stops
  // first (bit 2) and starts second (bit 7).
  for (int bit = 0; bit < kActionCount; ++bit) {
    if ((actions & (1u << bit)) == 0) continue;
    const auto action = static_cast<Action>(bit);
    if (!Run(action)) Log(std::string(ActionName(action)) + ": failed");
    // The pause also follows a failed action, so each action gets exactly one pause here.
    if (setup_.pause) setup_.pause(kPauseMilliseconds);
  }
}

bool Assistant::Run(Action action) {
  switch (action) {
    case Action::kStopClient:
      return StopUserProgram("kelvo");
    case Action::kStopTray:
      return StopUserProgram("kelvouser");
    case Action::kStopService:
      return StopService();
    case Action::kUninstallService:
      // A background process is never installed.
      return setup_.manager == nullptr || setup_.manager->Disable(setup_.unit);
    case Action::kUninstallDriver:
      return UninstallDriver();
    case Action::kInstallDriver:
      return InstallDriver();
    case Action::kInstallService:
      // Without a manager, install succeeds at once with nothing done, like uninstall.
      return setup_.manager == nullptr || setup_.manager->Enable(setup_.unit);
    case Action::kStartService:
      return StartService();
    case Action::kStartTray:
      return StartUserProgram("kelvouser");
    case Action::kStartClient:
      return StartUserProgram("kelvo");
    case Action::kFixRegistration:
      // The XML library is an ordinary shared library here: nothing to
      // register again.
      Log("fix registration: nothing to register on this system");
      return true;
    case Action::kEnableHibernate:
      return CheckHibernation(true);
    case Action::kDisableHibernate:
      return CheckHibernation(false);
    case Action::kStopGadget:
      return RaiseGadgetQuitFlag();
    case Action::kStartGadget:
      return ClearGadgetQuitFlag();
    case Action::kShowHelp:
      return ShowHelp();
  }
  // Reached only for a value outside the enum, which counts as a failure.
  return false;
}

bool Assistant::StopService() {
  if (setup_.manager != nullptr) return setup_.manager->Stop(setup_.unit);
  // The background process ends on its own "-stop", which waits for it.
  const int status = setup_.launcher->Run({setup_.daemon_program, "-stop"}, kStopProgramTimeoutMs);
  // A negative status fails with no pause. Otherwise the pause gives the process time to end, and
  // only status 0 counts as success.
  if (status < 0) return false;
  if (setup_.pause) setup_.pause(kPauseMilliseconds);
  return status == 0;
}

bool Assistant::StartService() {
  if (setup_.manager != nullptr) return setup_.manager->Start(setup_.unit);
  // Without a manager, success only means the daemon was started; the pause gives it a moment
  // before the next action.
  if (!setup_.launcher->Start({setup_.daemon_program}, "", true)) return false;
  if (setup_.pause) setup_.pause(kPauseMilliseconds);
  return true;
}

bool Assistant::InstallDriver() {
  // The source is read with a limit of 1 MiB (1 << 20 bytes); if it cannot be read, nothing is
  // placed in the rule folder.
  auto contents = sys::ReadFileLimited(setup_.rule_source, 1 << 20);
  if (!contents.ok()) {
    Log("install driver: cannot read " + setup_.rule_source);
    return false;
  }
  if (!setup_.rules->Place(setup_.rule_name, contents.value)) {
    Log("install driver: cannot place " + setup_.rule_name + " in the rule folder");
    return false;
  }
  // Once placed, the rule stays even if udev then fails to take it in; the result reports the udev
  // steps.
  return ApplyRules("install driver");
}

bool Assistant::ApplyRules(const std::string& action) {
  const bool reloaded = setup_.rules->Reload();
  if (!reloaded) Log(action + ": udev did not reload its rules (is udevd running?)");
  const bool triggered = setup_.rules->Trigger("hidraw");
  if (!triggered) Log(action + ": udev did not announce the hidraw devices again");
  return reloaded && triggered;
}

bool Assistant::UninstallDriver() {
  // If removal fails, udev is not asked to reload or trigger.
  if (!setup_.rules->Remove(setup_.rule_name)) {
    Log("uninstall driver: cannot remove " + setup_.rule_name + " from the rule folder");
    return false;
  }
  return ApplyRules("uninstall driver");
}

bool Assistant::StartUserProgram(const std::string& name) {
  // In the caller's desktop session, as the caller.
  return setup_.launcher->Start({setup_.program_folder + name}, setup_.program_folder, true);
}

bool Assistant::StopUserProgram(const std::string& name) {
  // program_folder must end in a slash, because the name is appended directly: "/usr/bin/" + name.
  const std::string program = setup_.program_folder + name;
  bool all = true;
  // Every listed user is asked, even after one fails, and the result is true only if every
  // instance answered 0; with no users listed, nothing runs and the result is true.
  for (const SessionList::User& user : setup_.sessions->Users()) {
    std::vector<std::string> argv;
    // Another user's instance runs under that user's ids and groups, with that session's runtime
    // folder and bus socket: uid 1000 with /run/user/1000 gets
    // DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus.
    if (user.uid != setup_.own_uid) {
      argv = {kSetpriv,
              "--reuid=" + std::to_string(user.uid),
              "--regid=" + std::to_string(user.gid),
              "--init-groups",
              kEnv,
              "XDG_RUNTIME_DIR=" + user.runtime_folder,
              "DBUS_SESSION_BUS_ADDRESS=unix:path=" + user.runtime_folder + "/bus",
              program,
              "-stop"};
    } else {
      // The caller's own instance is asked directly, with the environment it inherits.
      argv = {program, "-stop"};
    }
    if (setup_.launcher->Run(argv, kStopProgramTimeoutMs) != 0) {
      Log("stop " + name + ": the instance of user " + std::to_string(user.uid) + " did not confirm");
      all = false;
    }
  }
  return all;
}

bool Assistant::CheckHibernation(bool enable) {
  HibernationCheck::Facts facts = HibernationCheck::Read(setup_.proc_root, setup_.sys_root);
  // The callback's answer replaces can_hibernate; without a callback it stays empty and is
  // reported as logind not answering.
  if (setup_.can_hibernate) facts.can_hibernate = setup_.can_hibernate();
  const std::vector<std::string> problems = HibernationCheck::Problems(facts);
  const std::string prefix = enable ? "enable hibernate: " : "disable hibernate: ";
  if (problems.empty()) {
    Log(prefix + "hibernation can work on this machine; nothing is changed");
  } else {
    for (const std::string& problem : problems) Log(prefix + problem);
    Log(prefix + "nothing is changed (the system's own settings decide)");
  }
  // This action only reports and always succeeds; enable and disable differ only in the prefix of
  // their lines.
  return true;
}

bool Assistant::RaiseGadgetQuitFlag() {
  const std::string& folder = setup_.runtime_folder;
  // If the path cannot be inspected, it is taken as missing and created with mode 0755; an
  // existing path that is not a directory is refused.
  auto place = sys::LinkStatus(folder);
  if (!place.ok()) {
    if (!sys::MakeDirectory(folder, 0755).ok()) {
      Log("stop gadget: cannot create " + folder);
      return false;
    }
  } else if (!S_ISDIR(place.value.st_mode)) {
    Log("stop gadget: " + folder + " is not a folder");
    return false;
  }
  // Never through a link planted in the folder.
  auto fd = sys::Open(folder + "/" + gadget::QuitFlag::kFileName, O_WRONLY | O_CREAT | O_NOFOLLOW, 0644);
  if (!fd.ok()) {
    Log("stop gadget: cannot create the quit flag in " + folder);
    return false;
  }
  // Only the file's existence is produced: nothing is written, and without O_TRUNC an existing
  // flag is left as it is.
  sys::Close(fd.value);
  return true;
}

bool Assistant::ClearGadgetQuitFlag() {
  auto removed = sys::Unlink(setup_.runtime_folder + "/" + gadget::QuitFlag::kFileName);
  // A flag that is already gone counts as cleared, so starting the gadgets twice succeeds.
  return removed.ok() || removed.error == ENOENT;
}

bool Assistant::ShowHelp() {
  // With no help page, or no desktop session to show it in, nothing is opened and the action fails
  // after a log line.
  if (setup_.help_page.empty()) {
    Log("show help: no help pages are installed");
    return false;
  }
  if (!setup_.in_desktop_session) {
    Log("show help: not in a desktop session; the help is at " + setup_.help_page);
    return false;
  }
  return setup_.launcher->Start({"xdg-open", setup_.help_page}, "", true);
}

}  // namespace veltrix::kelvo::assist
