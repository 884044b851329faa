#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace veltrix::kelvo::client::posix {

// For tests: a desktop session of their own. A private X server (Xvfb on a
// display it chooses itself), a private session bus, and a fresh home,
// cache and configuration folder, so that nothing of the machine's own
// session is used and nothing is left behind. Start sets DISPLAY,
// DBUS_SESSION_BUS_ADDRESS, HOME and the XDG folders for this process and
// the programs it starts. One thread.
class TestSession {
 public:
  TestSession() = default;
  ~TestSession();
  TestSession(const TestSession&) = delete;
  TestSession& operator=(const TestSession&) = delete;

  // False (with a reason in Error()) when the server or the bus did not come up.
  bool Start();
  void Stop();
  const std::string& Home() const { return home_; }
  const std::string& Error() const { return error_; }
  const std::string& Display() const { return display_; }

  // Runs the GLib main loop until `done` or `timeout_ms`; whether done.
  static bool SpinUntil(const std::function<bool()>& done, int timeout_ms = 10000);

 private:
  pid_t xvfb_ = 0;
  pid_t bus_ = 0;
  std::string home_, display_, error_;
};

}  // namespace veltrix::kelvo::client::posix
