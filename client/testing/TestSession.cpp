/*
 * Gives tests a private desktop session: it starts Xvfb and a session dbus-daemon, takes the
 * display number and the bus address from the first line each program prints, and points this
 * process's environment at them and at a fresh temporary home. Stop ends the bus, then the X
 * server, then removes the home. SpinUntil drives the default GLib main context until a condition
 * holds.
 */
#include "client/testing/TestSession.h"

#include <glib.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "system/posix/Syscall.h"

namespace veltrix::kelvo::client::posix {
namespace {

namespace sys = veltrix::system::posix::sys;

// Starts `argv` with its standard output on a pipe and reads the first line.
bool SpawnAndReadLine(const std::vector<std::string>& argv, pid_t* pid, std::string* line, std::string* error) {
  // The pointers refer to the strings in argv, so argv must outlive the spawn call; the vector
  // ends with a null pointer, as exec requires.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int out = -1;
  GError* spawn_error = nullptr;
  GPid child = 0;
  // The child is not reaped automatically, so End can wait for it; its error output is discarded.
  if (!g_spawn_async_with_pipes(nullptr, args.data(), nullptr,
                                static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                                         G_SPAWN_STDERR_TO_DEV_NULL),
                                nullptr, nullptr, &child, nullptr, &out, nullptr, &spawn_error)) {
    *error = argv[0] + ": " + (spawn_error ? spawn_error->message : "cannot start");
    if (spawn_error) g_error_free(spawn_error);
    return false;
  }
  *pid = child;
  // The pid is stored before reading, so a program that never answers is still ended by Stop.
  line->clear();
  char c = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  // Polls in 200 ms steps for up to 15 seconds and reads one byte at a time until a newline, end
  // of file or a read error; the newline itself is not kept.
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{out, POLLIN, 0};
    if (sys::Poll(&p, 1, 200).value <= 0) continue;
    auto got = sys::Read(out, &c, 1);
    if (!got.ok() || got.value <= 0) break;
    if (c == '\n') break;
    *line += c;
  }
  sys::Close(out);
  // An empty line is a failure even when the program is still running.
  if (line->empty()) *error = argv[0] + ": no answer";
  return !line->empty();
}

void End(pid_t* pid) {
  if (*pid <= 0) return;
  sys::Kill(*pid, SIGTERM);
  // Checks up to 200 times, 10 ms apart (about 2 s); a child still alive after the 150th check
  // (about 1.5 s) is sent SIGKILL. A failed reap also ends the wait.
  for (int i = 0; i < 200; ++i) {
    auto status = sys::ReapChild(*pid);
    if (!status.ok() || status.value.ended) break;
    sys::SleepFor(10000);
    if (i == 150) sys::Kill(*pid, SIGKILL);
  }
  *pid = 0;
}

}  // namespace

// Stop resets the pids and clears home_, so calling it again here after an explicit Stop does
// nothing.
TestSession::~TestSession() { Stop(); }

bool TestSession::Start() {
  char pattern[] = "/tmp/kelvo-session-XXXXXX";
  if (g_mkdtemp(pattern) == nullptr) {
    error_ = "no temporary folder";
    return false;
  }
  home_ = pattern;
  for (const char* sub : {"/cache", "/data", "/config", "/run"}) {
    std::filesystem::create_directories(home_ + sub);
  }
  // The runtime folder is made owner-only, as the XDG runtime directory must be.
  std::filesystem::permissions(home_ + "/run", std::filesystem::perms::owner_all);
  setenv("HOME", home_.c_str(), 1);
  setenv("XDG_CACHE_HOME", (home_ + "/cache").c_str(), 1);
  setenv("XDG_DATA_HOME", (home_ + "/data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home_ + "/config").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (home_ + "/run").c_str(), 1);
  setenv("NO_AT_BRIDGE", "1", 1);                 // no accessibility bus of its own
  setenv("GTK_A11Y", "none", 1);
  setenv("GDK_BACKEND", "x11", 1);
  // With no Wayland display set, GTK has to use X11 on the private server.
  unsetenv("WAYLAND_DISPLAY");

  std::string number;
  // Xvfb chooses a free display and writes its number to descriptor 1, which is the pipe;
  // "-noreset" keeps the server running when its last client disconnects.
  if (!SpawnAndReadLine({"Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"},
                        &xvfb_, &number, &error_)) {
    return false;
  }
  display_ = ":" + number;
  // DISPLAY is set before the bus starts, so the bus and anything it launches see the private
  // server.
  setenv("DISPLAY", display_.c_str(), 1);
  std::string address;
  if (!SpawnAndReadLine({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, &bus_, &address, &error_)) {
    return false;
  }
  setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  return true;
}

void TestSession::Stop() {
  // The bus is ended before the X server it may depend on.
  End(&bus_);
  End(&xvfb_);
  if (!home_.empty()) {
    std::error_code ignored;
    // Removal errors are ignored rather than thrown, so a destructor calling Stop cannot throw
    // from here.
    std::filesystem::remove_all(home_, ignored);
    home_.clear();
  }
}

// static
bool TestSession::SpinUntil(const std::function<bool()>& done, int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  // A condition that already holds returns true without iterating; the deadline is checked only
  // after the condition fails.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // When nothing was dispatched, it sleeps 2 ms instead of spinning.
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
  }
  return true;
}

}  // namespace veltrix::kelvo::client::posix
