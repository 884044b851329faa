/*
 * Test support that starts a private dbus-daemon from a generated configuration in a per-instance
 * temporary folder, then waits until a client can connect. It can also start python-dbusmock's
 * polkitd template on that bus and wait until the template owns polkit's name. If any step fails,
 * the reason goes into unavailable_ and every child already started is stopped. SetAllowed reaches
 * the mock through a short-lived Client, and the destructor ends both children and removes the
 * folder.
 */
#include "daemon/posix/FakePolkit.h"

#include <signal.h>
#include <systemd/sd-bus.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "system/posix/Syscall.h"

namespace veltrix::kelvo::daemon::posix {

namespace sys = system::posix::sys;

namespace {

constexpr const char* kService = "org.freedesktop.PolicyKit1";
constexpr const char* kPath = "/org/freedesktop/PolicyKit1/Authority";
constexpr const char* kMock = "org.freedesktop.DBus.Mock";
constexpr const char* kDbusDaemon = "/usr/bin/dbus-daemon";
constexpr const char* kPython = "/usr/bin/python3";

// A plain private bus: no activation, no system policy.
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

// A connection to exactly `address`.
class Client {
 public:
  // A failed step leaves bus_ null, because sd_bus_flush_close_unref returns null, and callers
  // read a null get() as not connected.
  explicit Client(const std::string& address) {
    if (sd_bus_new(&bus_) < 0) return;
    if (sd_bus_set_address(bus_, address.c_str()) < 0 || sd_bus_set_bus_client(bus_, 1) < 0 ||
        sd_bus_start(bus_) < 0) {
      bus_ = sd_bus_flush_close_unref(bus_);
    }
  }
  ~Client() {
    if (bus_ != nullptr) sd_bus_flush_close_unref(bus_);
  }
  sd_bus* get() const { return bus_; }

 private:
  sd_bus* bus_ = nullptr;
};

// Polls the child up to 1000 times with a sleep between polls. A failed spawn or reap counts as
// failure, and a child still running after the last poll is killed and counts as failure too.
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

FakePolkit::FakePolkit(bool with_polkit) {
  // The process id and this counter keep the folders of successive instances apart, for example
  // ambervale-polkit-<pid>-1 and then -2 for the second instance.
  static int counter = 0;
  folder_ = (std::filesystem::temp_directory_path() /
             ("ambervale-polkit-" + std::to_string(sys::GetProcessId()) + "-" + std::to_string(++counter)))
                .string();
  address_ = "unix:path=" + folder_ + "/bus";
  // Stop ignores a pid of 0, so a child that was never started is skipped.
  if (!Start(with_polkit)) {
    Stop(polkit_pid_);
    Stop(bus_pid_);
  }
  // Also set when start-up failed, so the process keeps pointing at the private address rather
  // than at the machine's system bus.
  setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
}

FakePolkit::~FakePolkit() {
  Stop(polkit_pid_);
  Stop(bus_pid_);
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

bool FakePolkit::Start(bool with_polkit) {
  if (!std::filesystem::exists(kDbusDaemon)) {
    unavailable_ = std::string(kDbusDaemon) + " is missing (Debian package dbus-daemon)";
    return false;
  }
  // Checking the import first gives a clear reason here, instead of a long wait for a name that
  // would never appear.
  if (with_polkit && !RunsToSuccess({kPython, "-c", "import dbusmock"})) {
    unavailable_ = std::string(kPython) + " cannot import dbusmock (Debian package python3-dbusmock)";
    return false;
  }
  std::filesystem::create_directories(folder_);
  std::string config = kBusConfig;
  // 8 is the length of "@SOCKET@", the placeholder in kBusConfig.
  config.replace(config.find("@SOCKET@"), 8, folder_ + "/bus");
  std::ofstream(folder_ + "/bus.conf") << config;
  auto bus = sys::Spawn({kDbusDaemon, "--config-file=" + folder_ + "/bus.conf", "--nofork"},
                        sys::SpawnOptions{"", true});
  if (!bus.ok()) {
    unavailable_ = "dbus-daemon did not start: " + sys::ErrorText(bus.error);
    return false;
  }
  bus_pid_ = bus.value;
  // The bus counts as up once a client connects; that connection is closed again at once.
  if (!WaitUntil([&] { return Client(address_).get() != nullptr; })) {
    unavailable_ = "the private bus did not come up";
    return false;
  }
  if (!with_polkit) return true;
  // The template is started with --system, which joins the bus named by this variable, so the
  // variable must name the private bus before the spawn.
  setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
  auto polkit = sys::Spawn({kPython, "-m", "dbusmock", "--system", "--template", "polkitd"},
                           sys::SpawnOptions{"", true});
  if (!polkit.ok()) {
    unavailable_ = "the fake polkit did not start: " + sys::ErrorText(polkit.error);
    return false;
  }
  polkit_pid_ = polkit.value;
  // Asks the bus whether anyone owns polkit's name. A failed call leaves owned at 0, so the poll
  // retries until the deadline in WaitUntil.
  bool up = WaitUntil([&] {
    Client client(address_);
    if (client.get() == nullptr) return false;
    sd_bus_message* reply = nullptr;
    int owned = 0;
    if (sd_bus_call_method(client.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "NameHasOwner", nullptr, &reply, "s", kService) >= 0) {
      sd_bus_message_read(reply, "b", &owned);
    }
    sd_bus_message_unref(reply);
    return owned != 0;
  });
  if (!up) unavailable_ = "the fake polkit did not appear on the private bus";
  return up;
}

bool FakePolkit::SetAllowed(const std::vector<std::string>& actions) {
  Client client(address_);
  if (client.get() == nullptr) return false;
  sd_bus_message* call = nullptr;
  // Each step runs only if the ones before it succeeded, so one failure leaves ok false and the
  // call is never sent.
  bool ok = sd_bus_message_new_method_call(client.get(), &call, kService, kPath, kMock, "SetAllowed") >= 0 &&
            sd_bus_message_open_container(call, 'a', "s") >= 0;
  for (const std::string& action : actions) ok = ok && sd_bus_message_append(call, "s", action.c_str()) >= 0;
  // A timeout of 0 makes sd_bus_call use the bus's default timeout.
  ok = ok && sd_bus_message_close_container(call) >= 0 && sd_bus_call(client.get(), call, 0, nullptr, nullptr) >= 0;
  sd_bus_message_unref(call);
  return ok;
}

// static
void FakePolkit::Stop(pid_t& pid) {
  // A pid of 0 means the child was never started or has already been stopped.
  if (pid <= 0) return;
  sys::Kill(pid, SIGTERM);
  // SIGTERM first, then up to the WaitUntil deadline for the child to be reaped. A reap that fails
  // also ends the wait.
  bool ended = WaitUntil([&] {
    auto status = sys::ReapChild(pid);
    return !status.ok() || status.value.ended;
  });
  if (!ended) {
    sys::Kill(pid, SIGKILL);
    WaitUntil([&] { return sys::ReapChild(pid).value.ended; });
  }
  // Reset so that a later Stop on the same pid does nothing, for example in the destructor after a
  // failed start.
  pid = 0;
}

// static
bool FakePolkit::WaitUntil(const std::function<bool()>& condition) {
  // The condition is polled every 20 ms against a 10-second deadline. It is tried at least once,
  // and once more after any sleep, before the deadline is checked.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace veltrix::kelvo::daemon::posix
