#pragma once

#include "assist/Launcher.h"

namespace veltrix::kelvo::assist::posix {

// Starts programs with posix_spawnp (argv[0] looked up in PATH when it has
// no "/"). Children that Start leaves running are not waited for: they
// outlive the assistant. The thread that created it calls it.
class ProcessLauncher final : public Launcher {
 public:
  bool Start(const std::vector<std::string>& argv, const std::string& working_directory, bool detached) override;
  int Run(const std::vector<std::string>& argv, int timeout_ms) override;
};

}  // namespace veltrix::kelvo::assist::posix
