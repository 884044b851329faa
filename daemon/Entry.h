#pragma once

#include <string>
#include <vector>

namespace veltrix::kelvo::daemon {

// The program entry of kelvod: chooses the hosting and runs it. Main thread.
class Entry {
 public:
  // Returns the process's result: 0 when the service ran and ended or a
  // "-stop" was handled, -1 when another instance is running.
  static int Main(const std::vector<std::string>& arguments);

  // Started by systemd as a notify service.
  static bool IsStartedByServiceManager();
  // The whole command line is exactly "-stop".
  static bool IsStopCommand(const std::vector<std::string>& arguments);
};

}  // namespace veltrix::kelvo::daemon
