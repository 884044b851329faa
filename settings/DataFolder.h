#pragma once

#include <string>

namespace veltrix::kelvo::daemon {

// The folder that holds the program's settings and state files and the
// default external command. In order of precedence: the folder given to
// SetOverride (the daemon's --data-dir option), the environment variable
// AMBERVALE_DATA_DIR, the folder of the running executable.
//
// Thread-safe. SetOverride is meant for start-up, before other threads read
// the folder; later readers see the change on their next Get.
class DataFolder {
 public:
  // The folder, always ending in "/". Empty only when no override or
  // environment variable is set and the executable's path cannot be read;
  // file names then resolve against the working directory.
  static std::string Get();
  // Takes precedence over everything else; an empty folder removes the
  // override. The folder is used as given (plus a trailing "/"), so a
  // relative one stays relative to the working directory.
  static void SetOverride(const std::string& folder);
};

}  // namespace veltrix::kelvo::daemon
