/*
 * Runs a throwaway dbus-daemon with a permissive configuration in a per-instance temporary folder
 * and, optionally, one dbusmock template on it. The constructor writes the config, spawns the
 * daemon and polls until a Client connects, then points DBUS_SYSTEM_BUS_ADDRESS at the socket.
 * StartTemplate must come after that, because the template runs with --system and finds the
 * private bus through that variable. Each failure records a reason in unavailable_ instead of
 * throwing, and later steps check it. End stops a child with SIGTERM, then SIGKILL, and zeroes its
 * pid, so Stop may run more than once.
 */
#include "system/testing/PrivateSystemBus.h"

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "system/posix/Syscall.h"

namespace veltrix::system::posix {

namespace {

constexpr const char* kDbusDaemon = "/usr/bin/dbus-daemon";
constexpr const char* kPython = "/usr/bin/python3";

// A plain private bus: no activation, no system policy, everybody may own
// names and send anything.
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

// Runs argv and answers whether it exits with status 0, checking up to 1000 times with a sleep
// between; a child still running after that is killed and counts as a failure.
bool RunsToSuccess(const std::vector<std::string>& argv) {
  auto pid = sys::Spawn(argv, sys::SpawnOptions{"", true});
  if (!pid.ok()) return false;
  for (int i = 0; i < 1000; ++i) {
    auto status = sys::ReapChild(pid.value);
    if (!status.ok()) return false;
    if (status.value.ended) return status.value.exit_code == 0;
    sys::SleepFor(10000);
  }
  sys::Kill(pid.value, SIGKILL);
  return false;
}

}  // namespace

PrivateSystemBus::Client::Client(const std::string& address) {
  if (sd_bus_new(&bus_) < 0) return;
  if (sd_bus_set_address(bus_, address.c_str()) < 0 || sd_bus_set_bus_client(bus_, 1) < 0 ||
      sd_bus_start(bus_) < 0) {
    // sd_bus_flush_close_unref returns null, which leaves get() null for a connection that did not
    // start.
    bus_ = sd_bus_flush_close_unref(bus_);
  }
}

PrivateSystemBus::Client::~Client() {
  if (bus_ != nullptr) sd_bus_flush_close_unref(bus_);
}

PrivateSystemBus::PrivateSystemBus(const std::string& prefix) {
  // The process ID and this counter keep apart the folders of successive buses in one process and
  // of buses in parallel processes.
  static int counter = 0;
  folder_ = (std::filesystem::temp_directory_path() /
             (prefix + "-" + std::to_string(sys::GetProcessId()) + "-" + std::to_string(++counter)))
                .string();
  address_ = "unix:path=" + folder_ + "/bus";
  if (!StartBus()) Stop();
  // From now on, and after the bus ends, the "system bus" is this one.
  setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
}

PrivateSystemBus::~PrivateSystemBus() {
  Stop();
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

bool PrivateSystemBus::StartBus() {
  if (!std::filesystem::exists(kDbusDaemon)) {
    unavailable_ = std::string(kDbusDaemon) + " is missing (Debian package dbus-daemon)";
    return false;
  }
  std::filesystem::create_directories(folder_);
  std::string config = kBusConfig;
  // 8 is the length of @SOCKET@, which kBusConfig always contains.
  config.replace(config.find("@SOCKET@"), 8, folder_ + "/bus");
  std::ofstream(folder_ + "/bus.conf") << config;
  // --nofork keeps the daemon itself as the spawned child, so bus_pid_ is the process that End
  // signals and reaps.
  auto bus = sys::Spawn({kDbusDaemon, "--config-file=" + folder_ + "/bus.conf", "--nofork"},
                        sys::SpawnOptions{"", true});
  if (!bus.ok()) {
    unavailable_ = "dbus-daemon did not start: " + sys::ErrorText(bus.error);
    return false;
  }
  bus_pid_ = bus.value;
  // Right after the spawn the socket may not exist yet; a connection succeeds only once the daemon
  // listens.
  if (!WaitUntil([&] { return Client(address_).get() != nullptr; })) {
    unavailable_ = "the private bus did not come up";
    return false;
  }
  return true;
}

bool PrivateSystemBus::StartTemplate(const std::string& name, const std::vector<std::string>& arguments,
                                     const std::string& service) {
  if (!unavailable_.empty()) return false;
  // Checking the import first gives a precise reason when the module is missing, instead of a
  // start that never shows up on the bus.
  if (!RunsToSuccess({kPython, "-c", "import dbusmock"})) {
    unavailable_ = std::string(kPython) + " cannot import dbusmock (Debian package python3-dbusmock)";
    return false;
  }
  std::vector<std::string> argv = {kPython, "-m", "dbusmock", "--system", "--template", name};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  auto started = sys::Spawn(argv, sys::SpawnOptions{"", true});
  if (!started.ok()) {
    unavailable_ = "the fake " + name + " did not start: " + sys::ErrorText(started.error);
    return false;
  }
  template_pid_ = started.value;
  // The template is ready once the bus daemon reports an owner for service; a failed call leaves
  // owned at 0, and polling goes on.
  const bool up = WaitUntil([&] {
    Client client(address_);
    if (client.get() == nullptr) return false;
    sd_bus_message* reply = nullptr;
    int owned = 0;
    if (sd_bus_call_method(client.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "NameHasOwner", nullptr, &reply, "s", service.c_str()) >= 0) {
      sd_bus_message_read(reply, "b", &owned);
    }
    sd_bus_message_unref(reply);
    return owned != 0;
  });
  if (!up) {
    unavailable_ = "the fake " + name + " did not appear on the private bus";
    // A template that never appeared is ended, but the bus is left running.
    End(template_pid_);
  }
  return up;
}

void PrivateSystemBus::Stop() {
  End(template_pid_);
  End(bus_pid_);
}

// static
void PrivateSystemBus::End(pid_t& pid) {
  // Zero marks a child that was never started or has already ended.
  if (pid <= 0) return;
  sys::Kill(pid, SIGTERM);
  const bool ended = WaitUntil([&] {
    auto status = sys::ReapChild(pid);
    // A failed reap also ends the wait, since the child can no longer be waited for.
    return !status.ok() || status.value.ended;
  });
  if (!ended) {
    sys::Kill(pid, SIGKILL);
    WaitUntil([&] { return sys::ReapChild(pid).value.ended; });
  }
  pid = 0;
}

// static
bool PrivateSystemBus::WaitUntil(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    if (condition()) return true;
    // Polls every 20 ms; the deadline is tested only after a false check, so a condition that
    // turns true at the last moment still counts.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace veltrix::system::posix
