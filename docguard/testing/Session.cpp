/*
 * Starts and tears down a private desktop for tests: a temporary folder tree, Xvfb or headless
 * weston, a private dbus-daemon and, when asked, openbox. Each child goes through Spawn, which
 * gives it the session environment and records its pid in started_, so the destructor stops them
 * in reverse order and then deletes the folder. Children that signal readiness write a line to an
 * inherited pipe, which LineFromChild reads.
 */
#include "docguard/testing/Session.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "docguard/posix/Syscall.h"

namespace veltrix::docguard::testing {

namespace sys = posix::sys;

namespace {

// Limit in milliseconds for each start-up wait: a child's first line, weston's socket, and the
// window-manager checks.
constexpr int kStartLimitMs = 20000;

// Reads one line that a child writes to the pipe it was given.
std::string LineFromChild(Session& session, const std::vector<std::string>& argv_with_fd_marker, pid_t& pid,
                          const std::map<std::string, std::string>& extra_environment = {}) {
  auto pipe = sys::Pipe();
  if (!pipe.ok()) return {};
  std::vector<std::string> argv = argv_with_fd_marker;
  for (auto& a : argv) {
    auto at = a.find("{fd}");
    // Only the first "{fd}" in each argument is replaced by the write end's descriptor number, so
    // "--print-address={fd}" becomes "--print-address=7" when that end is 7.
    if (at != std::string::npos) a.replace(at, 4, std::to_string(pipe.value[1]));
  }
  pid = session.Spawn(argv, pipe.value[1], extra_environment);
  // The parent closes its copy right after spawning, so the read sees end of file once the child
  // closes its own copy, instead of waiting on the parent's.
  sys::Close(pipe.value[1]);
  auto line = sys::ReadLine(pipe.value[0], kStartLimitMs);
  sys::Close(pipe.value[0]);
  return pid != 0 && line.ok() ? line.value : std::string();
}

void RemoveTree(const std::string& path) {
  auto entries = sys::ListDirectory(path);
  if (!entries.ok()) {
    // A path that cannot be listed is taken for a file and unlinked.
    sys::Unlink(path);
    return;
  }
  // Children go first, since rmdir removes only an empty directory.
  for (const auto& name : entries.value) RemoveTree(path + "/" + name);
  ::rmdir(path.c_str());
}

}  // namespace

Session::~Session() {
  // Reverse start order stops later programs before the ones they rely on, such as openbox before
  // the bus and Xvfb.
  for (auto it = started_.rbegin(); it != started_.rend(); ++it) Stop(*it);
  if (!folder_.empty()) RemoveTree(folder_);
}

std::map<std::string, std::string> Session::Environment() const {
  const bool wayland = !wayland_.empty();
  // Empty values mean unset to Export: under X11 WAYLAND_DISPLAY is empty, under Wayland DISPLAY
  // is, and the accessibility and session-manager variables are always cleared.
  return {
      {"DISPLAY", display_},
      {"WAYLAND_DISPLAY", wayland_},
      {"XDG_SESSION_TYPE", wayland ? "wayland" : "x11"},
      {"DBUS_SESSION_BUS_ADDRESS", bus_},
      {"XDG_RUNTIME_DIR", folder_ + "/run"},
      {"HOME", folder_ + "/home"},
      {"XDG_CONFIG_HOME", folder_ + "/home/.config"},
      {"XDG_DATA_HOME", folder_ + "/home/.local/share"},
      {"XDG_CACHE_HOME", folder_ + "/home/.cache"},
      {"GSETTINGS_BACKEND", "memory"},
      {"GDK_BACKEND", wayland ? "wayland" : "x11"},
      // Applications must expose their windows on the accessibility bus.
      {"NO_AT_BRIDGE", ""},
      {"AT_SPI_BUS_ADDRESS", ""},
      {"SESSION_MANAGER", ""},
  };
}

void Session::Export() const {
  for (const auto& [name, value] : Environment()) {
    if (value.empty()) {
      ::unsetenv(name.c_str());
    } else {
      ::setenv(name.c_str(), value.c_str(), 1);
    }
  }
}

pid_t Session::Spawn(const std::vector<std::string>& argv, int keep_fd,
                     const std::map<std::string, std::string>& extra_environment) {
  std::map<std::string, std::string> environment = Environment();
  // Extra entries override the session's own, as StartTestEditor does for ASAN_OPTIONS.
  for (const auto& [name, value] : extra_environment) environment[name] = value;
  auto pid = sys::Spawn(argv, environment, keep_fd);
  if (!pid.ok()) return 0;
  started_.push_back(pid.value);
  return pid.value;
}

bool Session::MakeFolders() {
  auto folder = sys::MakeTemporaryDirectory("/tmp/docguard-session.");
  if (!folder.ok()) {
    error_ = "no temporary folder";
    return false;
  }
  folder_ = folder.value;
  // The run folder is where weston's socket appears; the home folders back the XDG variables in
  // Environment.
  for (const char* sub : {"/run", "/home", "/home/.config", "/home/.local", "/home/.local/share", "/home/.cache"}) {
    sys::MakeDirectory(folder_ + sub, 0700);
  }
  return true;
}

bool Session::StartBus() {
  pid_t pid = 0;
  // dbus-daemon writes its address to the pipe; the pid can be dropped because started_ already
  // holds it.
  bus_ = LineFromChild(*this, {"dbus-daemon", "--session", "--nofork", "--print-address={fd}"}, pid);
  if (bus_.empty()) error_ = "dbus-daemon did not start";
  return !bus_.empty();
}

bool Session::StartWayland() {
  if (!MakeFolders() || !StartBus()) return false;
  const std::string socket = "wayland-docguard";
  if (Spawn({"weston", "--backend=headless-backend.so", "--socket=" + socket, "--idle-time=0", "--no-config",
             "--log=" + folder_ + "/weston.log"}) == 0) {
    error_ = "weston did not start";
    return false;
  }
  // Ready once its socket is there.
  std::uint64_t deadline = sys::MonotonicMilliseconds() + kStartLimitMs;
  // Polls every 50 ms; on timeout the error carries up to 64 KiB of weston's log.
  while (!sys::StatPath(folder_ + "/run/" + socket).ok()) {
    if (sys::MonotonicMilliseconds() >= deadline) {
      error_ = "weston did not open its socket: " + sys::ReadFile(folder_ + "/weston.log", 1 << 16).value;
      return false;
    }
    sys::SleepMilliseconds(50);
  }
  wayland_ = socket;
  return true;
}

bool Session::Start(bool window_manager) {
  if (!MakeFolders()) return false;
  pid_t pid = 0;
  std::string number =
      LineFromChild(*this, {"Xvfb", "-displayfd", "{fd}", "-screen", "0", "1024x768x24", "-nolisten", "tcp"}, pid);
  if (number.empty()) {
    error_ = "Xvfb did not start";
    return false;
  }
  // Xvfb writes the number of the display it picked, so "1" becomes ":1"; this is set before
  // StartBus so that the bus gets DISPLAY.
  display_ = ":" + number;
  if (!StartBus()) return false;
  if (window_manager) {
    if (Spawn({"openbox", "--sm-disable"}) == 0 || !WaitForWindowManager()) {
      error_ = "openbox did not start";
      return false;
    }
  }
  return true;
}

// Ready means managing: a probe window mapped now gets WM_STATE from the
// manager (the EWMH check window alone appears before that).
bool Session::WaitForWindowManager() {
  Display* display = XOpenDisplay(display_.c_str());
  if (display == nullptr) return false;
  Atom wm_state = XInternAtom(display, "WM_STATE", False);
  Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  // Reads at most one element and counts the property as present only when exactly one came back;
  // the buffer is freed either way.
  auto has = [&](Window w, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = XGetWindowProperty(display, w, property, 0, 1, False, AnyPropertyType, &type, &format, &count, &after,
                                    &data) == Success &&
                 count == 1;
    if (data != nullptr) XFree(data);
    return found;
  };
  // One deadline covers both the wait for the check window and the probe loop.
  std::uint64_t deadline = sys::MonotonicMilliseconds() + kStartLimitMs;
  while (!has(DefaultRootWindow(display), check) && sys::MonotonicMilliseconds() < deadline) {
    sys::SleepMilliseconds(50);
  }
  Window probe = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
  XMapWindow(display, probe);
  XSync(display, False);
  bool managed = false;
  // Once the deadline has passed, the probe is still checked once before giving up.
  while (!(managed = has(probe, wm_state)) && sys::MonotonicMilliseconds() < deadline) {
    // A probe mapped before the manager took over stays unmanaged: map it anew.
    XUnmapWindow(display, probe);
    XMapWindow(display, probe);
    XSync(display, False);
    sys::SleepMilliseconds(50);
  }
  XDestroyWindow(display, probe);
  XCloseDisplay(display);
  return managed;
}

pid_t Session::StartTestEditor(std::vector<std::string> arguments) {
  // The editor path goes first and "--ready-fd {fd}" last; success means the line read was exactly
  // "ready".
  arguments.insert(arguments.begin(), DOCGUARD_TEST_EDITOR);
  arguments.push_back("--ready-fd");
  arguments.push_back("{fd}");
  // GTK keeps caches to the end of the process, which a sanitizer build
  // would report as leaks of the editor.
  const char* asan = std::getenv("ASAN_OPTIONS");
  // Existing options are kept, so "halt_on_error=1" becomes "halt_on_error=1:detect_leaks=0"; with
  // none set the value is ":detect_leaks=0".
  std::string options = std::string(asan != nullptr ? asan : "") + ":detect_leaks=0";
  pid_t pid = 0;
  return LineFromChild(*this, arguments, pid, {{"ASAN_OPTIONS", options}}) == "ready" ? pid : 0;
}

int Session::RunDocguard(const std::vector<std::string>& arguments, int limit_ms) {
  std::vector<std::string> argv{DOCGUARD_PROGRAM};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  pid_t pid = Spawn(argv);
  if (pid == 0) return -3;
  auto code = sys::WaitChild(pid, limit_ms);
  // Taken out of started_ at once, so neither Stop nor the destructor handles it again.
  started_.erase(std::remove(started_.begin(), started_.end(), pid), started_.end());
  if (code.ok() && code.value == -2) {
    // -2 means it was still running when the limit ran out: it is killed and reaped for up to 5
    // seconds.
    sys::Kill(pid, SIGKILL);
    sys::WaitChild(pid, 5000);
    return -2;
  }
  return code.ok() ? code.value : -3;
}

int Session::Stop(pid_t pid) {
  // A zero wait only checks; -2 means it is still running, so it gets SIGTERM and 3 seconds, then
  // SIGKILL and 3 more.
  auto done = sys::WaitChild(pid, 0);
  if (done.ok() && done.value == -2) {
    sys::Kill(pid, SIGTERM);
    done = sys::WaitChild(pid, 3000);
    if (done.ok() && done.value == -2) {
      sys::Kill(pid, SIGKILL);
      done = sys::WaitChild(pid, 3000);
    }
  }
  started_.erase(std::remove(started_.begin(), started_.end(), pid), started_.end());
  return done.ok() ? done.value : -3;
}

}  // namespace veltrix::docguard::testing
