// assist: installs, removes, starts and stops the parts of Ambervale.
//
//   assist [-install driver service] [-uninstall driver service]
//          [-start service tray client gadget help] [-stop service tray client gadget]
//          [-fix all reg_msxml3] [-enable hibernate] [-disable hibernate]
//
// The actions run in a fixed order whatever the order of the command line,
// one second apart; failures are written to standard error and passed over;
// the exit status is always 0.
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "assist/Assistant.h"
#include "assist/Options.h"
#include "assist/posix/EnvironmentValue.h"
#include "assist/posix/LogindHibernation.h"
#include "assist/posix/ProcessLauncher.h"
#include "assist/posix/RuleFolder.h"
#include "assist/posix/RunUserSessions.h"
#include "assist/posix/SdBusSystemManager.h"
#include "client/HelpFiles.h"
#include "utility/IpcNames.h"

#ifndef AMBERVALE_INSTALL_BINDIR
#error "the build names the installation folders"
#endif

namespace {

using namespace veltrix::kelvo::assist;

std::string WithSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> words(argv + 1, argv + argc);
  const ActionSet actions = Options::Parse(words);
  if (actions == 0) return 0;

  posix::ProcessLauncher launcher;
  posix::RuleFolder rules(launcher, posix::RuleFolder::FolderFromEnvironment(),
                          posix::RuleFolder::UdevadmFromEnvironment());
  posix::RunUserSessions sessions(posix::RunUserSessions::RootFromEnvironment(), getuid());

  // systemd as the service manager when it runs the machine
  // (AMBERVALE_SERVICE_MANAGER=background|systemd overrides the check).
  const std::string manager_choice = posix::EnvironmentValue::Get("AMBERVALE_SERVICE_MANAGER", sd_booted() > 0 ? "systemd" : "background");
  std::unique_ptr<posix::SdBusSystemManager> manager;
  if (manager_choice == "systemd") manager = std::make_unique<posix::SdBusSystemManager>();

  // The background process runs as the unit would run it: its state where
  // the unit keeps it, the machine's power actions through logind. A caller
  // that set either (a test selects the recording backend) keeps its choice.
  setenv("AMBERVALE_DATA_DIR", AMBERVALE_STATE_DIR, 0);
  setenv("AMBERVALE_POWER", "logind", 0);

  Assistant::Setup setup;
  setup.manager = manager.get();
  setup.rules = &rules;
  setup.launcher = &launcher;
  setup.sessions = &sessions;
  setup.daemon_program = WithSlash(posix::EnvironmentValue::Get("AMBERVALE_SBIN_DIR", AMBERVALE_INSTALL_SBINDIR)) + "kelvod";
  setup.program_folder = WithSlash(posix::EnvironmentValue::Get("AMBERVALE_BIN_DIR", AMBERVALE_INSTALL_BINDIR));
  setup.rule_source = posix::EnvironmentValue::Get("AMBERVALE_RULE_SOURCE", AMBERVALE_RULE_SOURCE_PATH);
  setup.rule_name = "70-ambervale-ups.rules";
  setup.runtime_folder = veltrix::utility::IpcNames::Folder();
  setup.help_page = veltrix::kelvo::client::HelpFiles::Find("overview.htm");
  setup.in_desktop_session = std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr;
  setup.own_uid = getuid();
  setup.can_hibernate = [] { return posix::LogindHibernation::CanHibernate(); };
  setup.pause = [](int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); };
  setup.log = [&manager](const std::string& line) {
    std::fprintf(stderr, "assist: %s\n", line.c_str());
    if (manager && !manager->Problem().empty() && line.find("service: failed") != std::string::npos) {
      std::fprintf(stderr, "assist: (service manager: %s)\n", manager->Problem().c_str());
    }
  };
  if (manager && !manager->IsConnected()) setup.log("cannot reach systemd");

  Assistant assistant(std::move(setup));
  assistant.Execute(actions);
  return 0;
}
