#pragma once

#include <string>

namespace veltrix::kelvo::daemon {

// The user command run before a shutdown. A value type; each thread works on
// its own copy.
struct ExternalCommandSettings {
  static constexpr char kDefaultFileName[] = "default.sh";

  // Defaults for a program whose data folder is `data_folder` (ending in
  // "/"): the command is the script "default.sh" there, run in that folder.
  explicit ExternalCommandSettings(const std::string& data_folder)
      : file_path(data_folder + kDefaultFileName), work_dir(data_folder) {}

  bool enable = true;
  // Seconds after the power failure at which the command runs; -1: not
  // fixed, the command is timed to end before the shutdown.
  int delay = -1;
  // Seconds the shutdown waits for the command.
  int duration = 10;
  std::string file_path;
  std::string work_dir;
};

}  // namespace veltrix::kelvo::daemon
