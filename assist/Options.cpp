/*
 * Turns the assistant's argument words into a set of action bits. Each word starting with '-'
 * opens an option, and each later word is looked up with that option in a fixed table; every match
 * is OR-ed into the result. ParseLine only splits a string into words and hands them to Parse.
 */
#include "assist/Options.h"

#include <string_view>

#include "system/CommandLine.h"

namespace veltrix::kelvo::assist {

namespace {

struct Entry {
  std::string_view option;
  std::string_view word;
  Action action;
};

// Each pair of option and word that names an action; pairs not listed name nothing. Two pairs
// under "fix" give the same action, so naming both sets one bit.
constexpr Entry kTable[] = {
    {"install", "driver", Action::kInstallDriver},
    {"install", "service", Action::kInstallService},
    {"uninstall", "driver", Action::kUninstallDriver},
    {"uninstall", "service", Action::kUninstallService},
    {"start", "service", Action::kStartService},
    {"start", "tray", Action::kStartTray},
    {"start", "client", Action::kStartClient},
    {"start", "gadget", Action::kStartGadget},
    {"start", "help", Action::kShowHelp},
    {"stop", "service", Action::kStopService},
    {"stop", "tray", Action::kStopTray},
    {"stop", "client", Action::kStopClient},
    {"stop", "gadget", Action::kStopGadget},
    {"fix", "all", Action::kFixRegistration},
    {"fix", "reg_msxml3", Action::kFixRegistration},
    {"enable", "hibernate", Action::kEnableHibernate},
    {"disable", "hibernate", Action::kDisableHibernate},
};

}  // namespace

// static
ActionSet Options::Parse(const std::vector<std::string>& words) {
  ActionSet actions = 0;
  std::string option;  // empty: no option is open
  for (const std::string& word : words) {
    if (!word.empty() && word[0] == '-') {
      option = word.substr(1);  // a lone "-" closes the option
      continue;
    }
    if (option.empty()) continue;
    for (const Entry& entry : kTable) {
      // Matching is exact and case-sensitive. An option missing from the table still replaces the
      // open one, so "-remove service -start tray" yields only kStartTray.
      if (entry.option == option && entry.word == word) actions |= Bit(entry.action);
    }
  }
  return actions;
}

// static
ActionSet Options::ParseLine(const std::string& line) { return Parse(system::CommandLine::Split(line)); }

}  // namespace veltrix::kelvo::assist
