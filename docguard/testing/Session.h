#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace veltrix::docguard::testing {

// A private desktop session for tests and benchmarks: Xvfb on a display it
// chooses itself (or a headless Wayland compositor), a private session bus (which starts the accessibility bus
// on demand) and, when asked, the openbox window manager; a private folder
// for home, runtime and saved files. Everything it started ends with it.
// Test thread only.
class Session {
 public:
  Session() = default;
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // False with `error()` set when a part could not start.
  bool Start(bool window_manager);
  // A Wayland session instead: the weston compositor with its headless
  // backend on a socket of its own, and the private session bus. Programs
  // started here are then Wayland clients (no DISPLAY).
  bool StartWayland();
  const std::string& error() const { return error_; }
  const std::string& folder() const { return folder_; }
  const std::string& display() const { return display_; }
  // The compositor's socket name (in the runtime folder), when Wayland.
  const std::string& wayland_display() const { return wayland_; }

  // Puts this process itself on the session's display and buses (the
  // accessibility library binds to the bus it first sees).
  void Export() const;

  // Starts a program on the session's display and bus.
  pid_t Spawn(const std::vector<std::string>& argv, int keep_fd = -1,
              const std::map<std::string, std::string>& extra_environment = {});
  // Starts the test editor and waits until its window shows; 0 on failure.
  pid_t StartTestEditor(std::vector<std::string> arguments);
  // Runs docguard with `arguments` to its end: its exit code, or -2 when it
  // outlived `limit_ms` (it is killed then).
  int RunDocguard(const std::vector<std::string>& arguments, int limit_ms);
  // Ends a process started here: SIGTERM, then SIGKILL. Its exit code, -1
  // when a signal ended it.
  int Stop(pid_t pid);

 private:
  std::map<std::string, std::string> Environment() const;
  bool WaitForWindowManager();
  bool MakeFolders();
  bool StartBus();

  std::string error_;
  std::string folder_;
  std::string display_;
  std::string wayland_;
  std::string bus_;
  std::vector<pid_t> started_;
};

}  // namespace veltrix::docguard::testing
