#pragma once

#include <string>
#include <vector>

namespace veltrix::kelvo::client {

// Where kelvo's help topics are: $AMBERVALE_HELP_DIR, then beside the
// program: "help/" (a folder copied beside it), "../help/" (the build tree:
// build/client/kelvo and build/help), "../share/ambervale/help/" (installed
// under a prefix: PREFIX/bin/kelvo), then /usr/share/ambervale/help/.
// Stateless; any thread.
class HelpFiles {
 public:
  // The folders in search order, each ending in "/"; `program_folder` ends
  // in "/" (empty: unknown), `own_folder` is the variable's value or null.
  static std::vector<std::string> Folders(const std::string& program_folder, const char* own_folder);
  // The first regular file `topic` in `folders`; empty when none holds it.
  static std::string FindIn(const std::string& topic, const std::vector<std::string>& folders);
  // The same for this process: its program folder and environment.
  static std::string Find(const std::string& topic);
  // This process's program folder, ending in "/"; empty when unknown.
  static std::string ProgramFolder();
};

}  // namespace veltrix::kelvo::client
