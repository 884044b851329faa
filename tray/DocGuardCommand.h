#pragma once

#include <optional>
#include <string>

#include "settings/AutoSaveSettings.h"

namespace veltrix::kelvo::tray {

// The command line of the document saver: "-path" with the folder that
// receives the saved documents (saved-files directory joined with the
// folder name) and "-record" with its record file (record directory joined
// with the file name), each path in double quotes so that blanks stay in
// it. Pure; thread-safe.
class DocGuardCommand {
 public:
  static constexpr char kProgram[] = "docguard";

  // Empty when a path is unknown (no documents folder) or cannot be quoted
  // (it holds a double quote): the saver is then not started rather than
  // handed a path split or joined in the wrong place.
  static std::optional<std::string> Arguments(const daemon::AutoSaveSettings& settings);
  // `folder` and `name` joined by one "/".
  static std::string Join(const std::string& folder, const std::string& name);
};

}  // namespace veltrix::kelvo::tray
