#pragma once

#include <string>
#include <vector>

namespace veltrix::kelvo::assist {

// Starts programs for the assistant. The words of `argv` reach the program
// as they are (no shell). The thread that created the object calls it.
class Launcher {
 public:
  virtual ~Launcher() = default;
  // Starts argv[0] and returns at once: true when the process was created.
  // `working_directory` empty: the assistant's own. A detached program gets a
  // session of its own and its standard streams on /dev/null.
  virtual bool Start(const std::vector<std::string>& argv, const std::string& working_directory,
                     bool detached) = 0;
  // Runs argv[0] and waits up to `timeout_ms` for it to end: its exit status,
  // or -1 when it could not start, did not end in time (it is then killed)
  // or was ended by a signal.
  virtual int Run(const std::vector<std::string>& argv, int timeout_ms) = 0;
};

}  // namespace veltrix::kelvo::assist
