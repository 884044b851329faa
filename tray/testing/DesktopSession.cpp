/*
 * Builds a throwaway desktop for tests in its own temporary folder: a private dbus-daemon,
 * dbusmock services for notifications, the status item watcher and the session manager, and
 * optionally Xvfb, each spawned and then polled until it answers. The constructor points the
 * process environment at them through SetEnv, which records every previous value so the destructor
 * can restore them after stopping the children. Start stops at the first failure and leaves the
 * reason in unavailable_, and the constructor then stops whatever had started. The query methods
 * read the mocks' log files or call gdbus through Run.
 */
#include "tray/testing/DesktopSession.h"

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "system/posix/Syscall.h"

namespace veltrix::kelvo::tray::posix {

namespace sys = system::posix::sys;

namespace {

// Start checks that the first two exist up front, and checks kXvfb only when a display is
// requested.
constexpr const char* kDbusDaemon = "/usr/bin/dbus-daemon";
constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kXvfb = "/usr/bin/Xvfb";

// Start replaces the @SOCKET@ placeholder with the folder's socket path; the default policy lets
// any client own any name and send anywhere, which the mocks need to claim their service names.
constexpr const char* kBusConfig = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=@SOCKET@</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// Returns an empty string while the file does not exist yet, which the polling callers treat as
// not ready.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Sends SIGTERM and reaps for up to five seconds, then falls back to SIGKILL and the default wait.
// A pid of zero or less means never started or already stopped, and resetting it to 0 makes a
// second Stop do nothing.
void Stop(pid_t& pid) {
  if (pid <= 0) return;
  sys::Kill(pid, SIGTERM);
  bool ended = DesktopSession::WaitUntil(
      [&] {
        auto status = sys::ReapChild(pid);
        return !status.ok() || status.value.ended;
      },
      5000);
  if (!ended) {
    sys::Kill(pid, SIGKILL);
    DesktopSession::WaitUntil([&] { return sys::ReapChild(pid).value.ended; });
  }
  pid = 0;
}

// The quoted strings and bare words of a dbusmock log line, in order.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ') {
      ++i;
    } else if (line[i] == '"') {
      std::string word;
      for (++i; i < line.size() && line[i] != '"'; ++i) {
        // A backslash escapes the next character, so an escaped quote stays inside the word and
        // the backslash is dropped; for example a\"b gives a"b.
        if (line[i] == '\\' && i + 1 < line.size()) ++i;
        word += line[i];
      }
      ++i;
      words.push_back(word);
    } else if (line[i] == '{' || line[i] == '[') {
      // A dictionary or list stays one word.
      char open = line[i], close = open == '{' ? '}' : ']';
      // Depth counts only the opening bracket's own kind, so {"a": [1]} ends at its final brace,
      // and the list inside it is never counted.
      int depth = 0;
      std::size_t start = i;
      for (; i < line.size(); ++i) {
        if (line[i] == open) ++depth;
        if (line[i] == close && --depth == 0) break;
      }
      words.push_back(line.substr(start, ++i - start));
    } else {
      std::size_t start = i;
      while (i < line.size() && line[i] != ' ') ++i;
      words.push_back(line.substr(start, i - start));
    }
  }
  return words;
}

}  // namespace

DesktopSession::DesktopSession(Options options) {
  // The counter keeps two sessions in one process from sharing a folder; for example, pid 812
  // gives the suffix -812-1 and then -812-2.
  static int counter = 0;
  folder_ = (std::filesystem::temp_directory_path() /
             ("ambervale-desktop-" + std::to_string(sys::GetProcessId()) + "-" + std::to_string(++counter)))
                .string();
  std::filesystem::create_directories(folder_);
  address_ = "unix:path=" + folder_ + "/bus";
  const char* system_bus = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
  // A system bus address that already contains the folder prefix, as set by an enclosing session,
  // is kept. Otherwise the system bus points at a socket that never exists, so system-bus clients
  // fail instead of reaching the machine's bus.
  if (system_bus == nullptr || std::string(system_bus).find("ambervale-") == std::string::npos) {
    SetEnv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + folder_ + "/no-system-bus");
  }
  SetEnv("DBUS_SESSION_BUS_ADDRESS", address_);
  // No accessibility bus, no settings daemon, caches in the folder.
  SetEnv("NO_AT_BRIDGE", "1");
  SetEnv("GSETTINGS_BACKEND", "memory");
  SetEnv("XDG_CACHE_HOME", folder_ + "/cache");
  // The runtime directory is the session folder itself, so runtime sockets land where the
  // destructor removes them.
  SetEnv("XDG_RUNTIME_DIR", folder_);
  // Stop skips pids that are still 0, so stopping all five covers whichever subset had started;
  // the X server and the mocks end before the bus they are attached to.
  if (!Start(options)) {
    Stop(x_pid_);
    Stop(watcher_pid_);
    Stop(session_manager_pid_);
    Stop(notifications_pid_);
    Stop(bus_pid_);
  }
}

DesktopSession::~DesktopSession() {
  Stop(x_pid_);
  Stop(watcher_pid_);
  Stop(session_manager_pid_);
  Stop(notifications_pid_);
  Stop(bus_pid_);
  // Reverse order makes the oldest record of a name win, and that record holds the value from
  // before the session.
  for (auto it = saved_env_.rbegin(); it != saved_env_.rend(); ++it) {
    if (it->second) {
      setenv(it->first.c_str(), it->second->c_str(), 1);
    } else {
      unsetenv(it->first.c_str());
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

void DesktopSession::SetEnv(const char* name, const std::string& value) {
  const char* old = std::getenv(name);
  // Each call appends, even for a name already recorded, so the earliest entry keeps the original
  // value; nullopt marks a name that was unset.
  saved_env_.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
  setenv(name, value.c_str(), 1);
}

bool DesktopSession::WaitUntil(const std::function<bool()>& condition, int milliseconds) {
  // Polls every 20 ms and checks once more after the deadline, so a condition that turns true at
  // the last moment still counts; a 10000 ms limit gives at most 501 checks.
  for (int waited = 0; waited < milliseconds; waited += 20) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return condition();
}

bool DesktopSession::Start(const Options& options) {
  for (const char* program : {kDbusDaemon, kPython}) {
    if (!std::filesystem::exists(program)) {
      unavailable_ = std::string(program) + " is missing";
      return false;
    }
  }
  std::string config = kBusConfig;
  // 8 is the length of "@SOCKET@".
  config.replace(config.find("@SOCKET@"), 8, folder_ + "/bus");
  std::ofstream(folder_ + "/bus.conf") << config;
  // --nofork keeps the daemon as the spawned child itself, so its pid can be signalled and reaped;
  // the socket file appearing shows that it listens.
  auto bus = sys::Spawn({kDbusDaemon, "--config-file=" + folder_ + "/bus.conf", "--nofork"},
                        sys::SpawnOptions{"", true});
  if (!bus.ok()) {
    unavailable_ = "dbus-daemon did not start";
    return false;
  }
  bus_pid_ = bus.value;
  if (!WaitUntil([&] { return std::filesystem::exists(folder_ + "/bus"); })) {
    unavailable_ = "the private bus did not come up";
    return false;
  }
  std::vector<std::string> notifications = {"--template", "notification_daemon", "-l",
                                             folder_ + "/notifications.log"};
  if (options.actions) {
    notifications.insert(notifications.end(),
                         {"-p", "{\"capabilities\": \"actions body body-markup icon-static persistence\"}"});
  }
  if (!StartMock(notifications, "org.freedesktop.Notifications", &notifications_pid_)) return false;
  std::vector<std::string> watcher = {"--template", std::string(TRAY_TESTDATA) + "/sni_watcher.py", "-l",
                                      folder_ + "/watcher.log"};
  // The -p object is built even when the watcher is off, but it is used only when the watcher
  // starts.
  if (!options.host) watcher.insert(watcher.end(), {"-p", "{\"host\": false}"});
  if (options.watcher && !StartMock(watcher, "org.kde.StatusNotifierWatcher", &watcher_pid_)) return false;
  if (options.session_manager &&
      !StartMock({"--template", std::string(TRAY_TESTDATA) + "/session_manager.py", "-l",
                  folder_ + "/session_manager.log"},
                 "org.gnome.SessionManager", &session_manager_pid_)) {
    return false;
  }
  if (options.display) {
    if (!std::filesystem::exists(kXvfb)) {
      unavailable_ = std::string(kXvfb) + " is missing";
      return false;
    }
    // Xvfb writes the display number it chose to descriptor 3.
    const std::string command = std::string("exec ") + kXvfb +
                                " -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>'" + folder_ +
                                "/display'";
    auto x = sys::Spawn({"/bin/sh", "-c", command}, sys::SpawnOptions{"", true});
    if (!x.ok()) {
      unavailable_ = "Xvfb did not start";
      return false;
    }
    x_pid_ = x.value;
    if (!WaitUntil([&] { return ReadAll(folder_ + "/display").find('\n') != std::string::npos; })) {
      unavailable_ = "Xvfb did not tell its display";
      return false;
    }
    std::string number = ReadAll(folder_ + "/display");
    // For example, a file holding 99 and a newline gives DISPLAY=:99.
    display_ = ":" + number.substr(0, number.find('\n'));
    SetEnv("DISPLAY", display_);
  } else {
    // Recorded through SetEnv first, so the destructor restores the caller's DISPLAY, and then
    // removed for the session.
    SetEnv("DISPLAY", "");
    unsetenv("DISPLAY");
  }
  // Dropped without a record, so it stays unset after the session ends.
  unsetenv("WAYLAND_DISPLAY");
  return true;
}

bool DesktopSession::StartMock(const std::vector<std::string>& arguments, const std::string& name, pid_t* pid) {
  std::vector<std::string> argv = {kPython, "-m", "dbusmock"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  auto mock = sys::Spawn(argv, sys::SpawnOptions{"", true});
  if (!mock.ok()) {
    unavailable_ = "python3-dbusmock did not start";
    return false;
  }
  *pid = mock.value;
  // The mock counts as up once the bus reports its well-known name as owned, which gdbus prints as
  // (true,).
  bool up = WaitUntil([&] {
    auto result = Run("gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus -m "
                      "org.freedesktop.DBus.NameHasOwner " +
                      name);
    return result.second.find("true") != std::string::npos;
  });
  if (!up) unavailable_ = name + " did not appear on the private bus (python3-dbusmock installed?)";
  return up;
}

std::string DesktopSession::SessionManagerCalls() const { return ReadAll(folder_ + "/session_manager.log"); }

bool DesktopSession::SendSessionSignal(const std::string& signal) const {
  // These two signals carry one uint32 flags argument set to 0; the others are sent with an empty
  // signature and no arguments.
  const bool flags = signal == "QueryEndSession" || signal == "EndSession";
  return Run("gdbus call --session -d org.gnome.SessionManager -o /org/gnome/SessionManager/Client1 -m "
             "org.freedesktop.DBus.Mock.EmitSignal org.gnome.SessionManager.ClientPrivate " +
             signal + (flags ? " u '[<uint32 0>]'" : " '' '[]'") + " 2>&1")
             .first == 0;
}

std::string DesktopSession::AddLocale(const std::string& name) const {
  const std::string locales = folder_ + "/locales";
  std::filesystem::create_directories(locales);
  // Builds into locales/<name>.UTF-8, the layout LOCPATH expects; de_DE gives
  // .../locales/de_DE.UTF-8.
  auto result = Run("localedef -i " + name + " -f UTF-8 '" + locales + "/" + name + ".UTF-8' 2>&1");
  return result.first == 0 ? locales : std::string();
}

std::pair<int, std::string> DesktopSession::Run(const std::string& shell_command) const {
  std::string output;
  FILE* pipe = popen((shell_command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return {-1, output};
  char buffer[4096];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  int status = pclose(pipe);
  // A command ended by a signal reports -1, as a failed popen does.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

bool DesktopSession::InvokeAction(unsigned id, const std::string& action) const {
  return Run("gdbus call --session -d org.freedesktop.Notifications -o /org/freedesktop/Notifications -m "
             "org.freedesktop.DBus.Mock.EmitSignal org.freedesktop.Notifications ActionInvoked us "
             "'[<uint32 " + std::to_string(id) + ">, <\"" + action + "\">]'")
             .first == 0;
}

std::vector<DesktopSession::Notification> DesktopSession::Notifications() const {
  std::vector<Notification> notifications;
  unsigned next_id = 1;  // the server numbers new notifications from 1
  std::istringstream log(ReadAll(folder_ + "/notifications.log"));
  for (std::string line; std::getline(log, line);) {
    // The text after " Notify " (8 characters) holds the call's arguments, split into words.
    auto at = line.find(" Notify ");
    if (at == std::string::npos) continue;
    auto words = Words(line.substr(at + 8));
    // The eight words are the application, the replaced id, the icon, summary, body, actions,
    // hints and timeout; shorter lines are skipped.
    if (words.size() < 8) continue;
    Notification n;
    n.application = words[0];
    n.replaces = static_cast<unsigned>(std::stoul(words[1]));
    n.icon = words[2];
    n.title = words[3];
    n.body = words[4];
    n.actions = words[5];
    // A notification that replaces an earlier one keeps that id; otherwise ids are counted from 1
    // in log order.
    n.id = n.replaces != 0 ? n.replaces : next_id++;
    auto urgency = words[6].find("\"urgency\": ");
    // 11 is the length of "urgency" in quotes plus the colon and space; without the key, urgency
    // stays -1.
    if (urgency != std::string::npos) n.urgency = std::atoi(words[6].c_str() + urgency + 11);
    n.timeout = std::atoi(words[7].c_str());
    notifications.push_back(n);
  }
  return notifications;
}

std::string DesktopSession::ItemProperty(const std::string& id, const std::string& property) const {
  auto names = Run("gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus -m "
                   "org.freedesktop.DBus.ListNames");
  std::istringstream words(names.second);
  // Splitting the ListNames reply on single quotes yields each name as its own piece; only unique
  // names starting with :1. are tried, and the first one that answers Get on the item's path is
  // used.
  for (std::string word; std::getline(words, word, '\'');) {
    if (word.rfind(":1.", 0) != 0) continue;
    auto value = Run("gdbus call --session -d " + word + " -o /org/ayatana/NotificationItem/" + id +
                     " -m org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem " + property);
    if (value.first == 0) return value.second;
  }
  return "";
}

std::string DesktopSession::WatcherCalls() const { return ReadAll(folder_ + "/watcher.log"); }

}  // namespace veltrix::kelvo::tray::posix
