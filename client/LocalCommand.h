#pragma once

#include <optional>
#include <string>
#include <vector>

namespace veltrix::kelvo::client {

// One command of a "push" document that the pages send to the window
// itself ("local.html?"). A value type; any thread.
struct LocalCommand {
  enum class Type { kMove, kRestoreMove, kMinimize, kClose, kExtend, kOnlineHelp, kHibernate, kPreference };
  Type type;
  std::string text;     // extend: "full"/"small"; online_help: a function; hibernate: its text;
                        // preference: the "preference" element as XML
  long x = 0, y = 0;    // restore_move
  bool has_position = false;

  // The commands of a document in order; names other than those of the
  // table, and a document that does not parse or whose root is not "push",
  // give nothing.
  static std::vector<LocalCommand> Parse(const std::string& document);

  // The help file of a function name ("statistics" → "summary.htm"); empty
  // for an unknown name.
  static std::string HelpTopic(const std::string& function);
};

}  // namespace veltrix::kelvo::client
