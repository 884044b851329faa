#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace veltrix::kelvo::tray::posix {

// Test support: a desktop session of the test's own. A private session bus
// with a notification server that writes down every notification
// (python3-dbusmock's notification_daemon template) and a
// StatusNotifierWatcher stand-in, and an X server (Xvfb, which picks a free
// display). DISPLAY and DBUS_SESSION_BUS_ADDRESS name them while the object
// lives, DBUS_SYSTEM_BUS_ADDRESS a bus that does not exist (unless the test
// set one already), so that nothing reaches the machine's own session.
// The test thread creates and destroys it.
class DesktopSession {
 public:
  struct Options {
    bool display = true;
    bool watcher = true;
    // A session manager stand-in (testdata/session_manager.py).
    bool session_manager = false;
    // The watcher says a tray host is registered.
    bool host = true;
    // The notification server offers buttons (the "actions" capability).
    bool actions = false;
  };
  // One Notify call as the server received it.
  struct Notification {
    std::string application;
    unsigned replaces = 0;
    std::string icon, title, body;
    int urgency = -1;
    int timeout = 0;
    // The id the server gave it, and its actions as gdbus lists them.
    unsigned id = 0;
    std::string actions;
  };

  DesktopSession() : DesktopSession(Options{}) {}
  explicit DesktopSession(Options options);
  ~DesktopSession();
  DesktopSession(const DesktopSession&) = delete;
  DesktopSession& operator=(const DesktopSession&) = delete;

  // Empty when everything runs; otherwise what is missing.
  const std::string& Unavailable() const { return unavailable_; }
  const std::string& Folder() const { return folder_; }
  const std::string& BusAddress() const { return address_; }
  const std::string& Display() const { return display_; }

  std::vector<Notification> Notifications() const;
  // The watcher's log: one line per call ("RegisterStatusNotifierItem ...").
  std::string WatcherCalls() const;
  // A property of the status item `id` as a tray host reads it over the
  // bus (org.kde.StatusNotifierItem), in gdbus's notation; empty when no
  // client on the bus offers the item.
  std::string ItemProperty(const std::string& id, const std::string& property) const;
  // The session manager's log: one line per call ("RegisterClient ...",
  // "EndSessionResponse True ...", "UnregisterClient ...").
  std::string SessionManagerCalls() const;
  // Sends a signal of the first registered client's ClientPrivate interface
  // ("QueryEndSession", "EndSession" with flags 0; "Stop",
  // "CancelEndSession"); true when the stand-in sent it.
  bool SendSessionSignal(const std::string& signal) const;
  // Sends the notification server's ActionInvoked signal, as a click on
  // the button `action` of notification `id` does; true when sent.
  bool InvokeAction(unsigned id, const std::string& action) const;
  // Runs a command with the session's environment; its exit status and output.
  std::pair<int, std::string> Run(const std::string& shell_command) const;

  // Builds locale `name` (such as "de_DE") with UTF-8 into a locale folder of
  // the session's own and returns that folder, for LOCPATH, so that a test
  // does not depend on the locales installed on the machine; empty when
  // localedef fails (package locales).
  std::string AddLocale(const std::string& name) const;

  static bool WaitUntil(const std::function<bool()>& condition, int milliseconds = 10000);

 private:
  bool Start(const Options& options);
  bool StartMock(const std::vector<std::string>& arguments, const std::string& name, pid_t* pid);
  void SetEnv(const char* name, const std::string& value);

  std::string folder_, address_, display_, unavailable_;
  pid_t bus_pid_ = 0, notifications_pid_ = 0, watcher_pid_ = 0, session_manager_pid_ = 0, x_pid_ = 0;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_env_;
};

}  // namespace veltrix::kelvo::tray::posix
