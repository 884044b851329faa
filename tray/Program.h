#pragma once

#include <string>
#include <vector>

namespace veltrix::kelvo::tray {

// kelvouser's command line and start-up:
//   kelvouser [-v]     run for this desktop session (one instance)
//   kelvouser -stop    ask the running instance to end
// Reads display.xml and the language file of the user, the auto-save part
// of shutdown.xml from the data folder, then runs the tray service on the
// main thread and the desktop on a thread of its own until the session
// ends (SIGTERM, SIGINT, SIGHUP or "-stop"). Main thread.
class Program {
 public:
  // The exit status: 0, 255 when another instance runs, 2 on a usage error.
  static int Main(const std::vector<std::string>& arguments);
  // The folder of the running executable, ending in "/"; empty when unknown.
  static std::string OwnFolder();
};

}  // namespace veltrix::kelvo::tray
