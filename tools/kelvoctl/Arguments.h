#pragma once

#include <string>
#include <vector>

#include "tools/kelvoctl/ScheduleEdit.h"
#include "tools/kelvoctl/SettingCheck.h"

namespace veltrix::kelvo::ctl {

// The command line of kelvoctl, checked and turned into the request to send
// and the way to show its reply. Every value that ends up in a request is
// validated here (words from fixed lists, numbers in the ranges the user
// interface offers), so nothing the user types can change the shape of a
// document except through "raw". Pure, callable from any thread.
class Arguments {
 public:
  // How the reply is shown.
  enum class Show { kHelp, kVersion, kStatus, kRatings, kStatistics, kSchedules, kRuntime, kPush, kRaw, kScheduleEdit };
  // How a reply is printed: for people, as JSON, or as "key: value" lines.
  enum class Form { kText, kJson, kKeys };

  struct Parsed {
    bool ok = false;
    std::string error;       // the usage error when !ok
    Show show = Show::kHelp;
    std::string request;     // the document to send (empty for kHelp)
    Form form = Form::kText;
    bool watch = false;      // repeat every second
    long count = -1;         // rounds of watch; -1: until interrupted
    // kScheduleEdit: the change of one row; `request` is then the poll of
    // the full table that the change starts from.
    ScheduleEdit schedule_edit;
    // kPush: how the setting is read back afterwards (empty: not at all).
    SettingCheck check;
    // kPush: the push means something only while a shutdown runs.
    bool needs_running_shutdown = false;
  };

  // `args` excludes the program name. "--json" and "--keys" may stand
  // anywhere.
  static Parsed Parse(const std::vector<std::string>& args);
  static const char* Usage();
};

}  // namespace veltrix::kelvo::ctl
