/*
 * Runs a private dbus-daemon and a python-dbusmock logind template inside a temporary folder for
 * each object, and points DBUS_SYSTEM_BUS_ADDRESS at that bus, so code that opens the system bus
 * reaches the fake. Start checks the tools, writes the bus configuration, spawns the daemon, waits
 * for its socket, then spawns the mock and waits until it owns the login1 name. Any failure
 * records a reason in unavailable_. The other methods each open a short-lived Client to the
 * private address to drive the mock or query the manager. Stop ends both children, and the
 * destructor also deletes the folder.
 */
#include "system/posix/FakeLogind.h"

#include <signal.h>
#include <systemd/sd-bus.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "system/posix/Syscall.h"

namespace veltrix::system::posix {

namespace {

constexpr const char* kService = "org.freedesktop.login1";
constexpr const char* kPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";
constexpr const char* kMock = "org.freedesktop.DBus.Mock";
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

// A connection to exactly `address`, never to the system's own bus.
class Client {
 public:
  // If any step fails, bus_ is left null, because sd_bus_flush_close_unref returns null; callers
  // test get() for that.
  explicit Client(const std::string& address) {
    if (sd_bus_new(&bus_) < 0) return;
    // Setting the address explicitly and marking the connection as a bus client keeps it off the
    // machine's default system and user buses.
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

// Reaps up to 1000 times with a SleepFor(10000) pause between tries. Only exit code 0 counts as
// success; a child still running after that is killed and counts as failure.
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

FakeLogind::FakeLogind(const std::string& parameters) {
  // The counter gives each fake in one process its own folder, e.g. ambervale-logind-4321-1 and
  // then -2; the pid keeps separate test processes apart.
  static int counter = 0;
  folder_ = (std::filesystem::temp_directory_path() /
             ("ambervale-logind-" + std::to_string(sys::GetProcessId()) + "-" + std::to_string(++counter)))
                .string();
  address_ = "unix:path=" + folder_ + "/bus";
  // On a failed start, whichever children were already spawned are stopped; Stop ignores a pid of
  // 0, so it does not matter which ones ever started.
  if (!Start(parameters)) {
    Stop(logind_pid_);
    Stop(bus_pid_);
  }
  // From now on, and after the fake ends, the "system bus" is this one.
  setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
}

FakeLogind::~FakeLogind() {
  Stop(logind_pid_);
  Stop(bus_pid_);
  // Errors are swallowed, so a folder that was never made or is already gone does not throw from
  // the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

bool FakeLogind::Start(const std::string& parameters) {
  // Each missing prerequisite sets unavailable_, which tests read to skip instead of fail.
  if (!std::filesystem::exists(kDbusDaemon)) {
    unavailable_ = std::string(kDbusDaemon) + " is missing (Debian package dbus-daemon)";
    return false;
  }
  if (!RunsToSuccess({kPython, "-c", "import dbusmock"})) {
    unavailable_ = std::string(kPython) + " cannot import dbusmock (Debian package python3-dbusmock)";
    return false;
  }
  std::filesystem::create_directories(folder_);
  std::string config = kBusConfig;
  // Replaces the 8-character @SOCKET@ placeholder with the socket path inside the folder.
  config.replace(config.find("@SOCKET@"), 8, folder_ + "/bus");
  std::ofstream(folder_ + "/bus.conf") << config;
  // --nofork keeps the daemon itself as the spawned child, so its pid can be signalled and reaped
  // by Stop.
  auto bus = sys::Spawn({kDbusDaemon, "--config-file=" + folder_ + "/bus.conf", "--nofork"},
                        sys::SpawnOptions{"", true});
  if (!bus.ok()) {
    unavailable_ = "dbus-daemon did not start: " + sys::ErrorText(bus.error);
    return false;
  }
  bus_pid_ = bus.value;
  // The socket file exists only once the daemon listens; spawning the mock before that would give
  // it nothing to connect to.
  if (!WaitUntil([&] { return std::filesystem::exists(folder_ + "/bus"); })) {
    unavailable_ = "the private bus did not come up";
    return false;
  }
  // Set before the mock is spawned, so the mock, started with --system, finds this bus through its
  // environment.
  setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
  std::vector<std::string> argv = {kPython, "-m", "dbusmock", "--system", "--template", "logind",
                                   "-l", folder_ + "/calls.log"};
  // Parameters go through -p as the template's settings, e.g. {"CanHibernate": "no"} in the tests.
  if (!parameters.empty()) {
    argv.push_back("-p");
    argv.push_back(parameters);
  }
  auto logind = sys::Spawn(argv, sys::SpawnOptions{"", true});
  if (!logind.ok()) {
    unavailable_ = "the fake logind did not start: " + sys::ErrorText(logind.error);
    return false;
  }
  logind_pid_ = logind.value;
  // Spawning returns before the mock has claimed its name, so this asks the bus daemon's
  // NameHasOwner about login1 until the answer is true.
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
  if (!up) unavailable_ = "the fake logind did not appear on the private bus";
  return up;
}

// static
void FakeLogind::Stop(pid_t& pid) {
  // A pid of 0 or below means the child was never started or is already stopped.
  if (pid <= 0) return;
  sys::Kill(pid, SIGTERM);
  bool ended = WaitUntil([&] {
    auto status = sys::ReapChild(pid);
    return !status.ok() || status.value.ended;
  });
  // Escalates to SIGKILL when SIGTERM has not ended the child within WaitUntil's ten seconds.
  if (!ended) {
    sys::Kill(pid, SIGKILL);
    WaitUntil([&] { return sys::ReapChild(pid).value.ended; });
  }
  // Zeroing the pid turns a second Stop into a no-op, e.g. when StopBus runs before the
  // destructor.
  pid = 0;
}

bool FakeLogind::IsSystemBus() const {
  const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
  // True only after a successful start while the environment still names this fake's address,
  // which lets tests refuse to run against any other bus.
  return unavailable_.empty() && bus_pid_ > 0 && address != nullptr && address == address_;
}

bool FakeLogind::Emit(const std::string& signal, bool value) {
  Client client(address_);
  if (client.get() == nullptr) return false;
  // Asks the mock's EmitSignal to send `signal` on the Manager interface with one boolean argument
  // ("b" signature, one variant); the mock's own connection sends it.
  return sd_bus_call_method(client.get(), kService, kPath, kMock, "EmitSignal", nullptr, nullptr, "sssav", kManager,
                            signal.c_str(), "b", 1, "b", value ? 1 : 0) >= 0;
}

bool FakeLogind::EmitAsImpostor(const std::string& signal, bool value) {
  Client client(address_);
  if (client.get() == nullptr) return false;
  // Emits the signal straight from this client's connection, so it carries the manager's path and
  // interface but not the login1 owner as sender.
  return sd_bus_emit_signal(client.get(), kPath, kManager, signal.c_str(), "b", value ? 1 : 0) >= 0;
}

bool FakeLogind::MakeMethodFail(const std::string& method, const std::string& in_signature) {
  Client client(address_);
  if (client.get() == nullptr) return false;
  // Replaces `method` through the mock's AddMethod (interface, name, in and out signatures, code)
  // with Python that raises AccessDenied, so each later call to it fails.
  return sd_bus_call_method(client.get(), kService, kPath, kMock, "AddMethod", nullptr, nullptr, "sssss", kManager,
                            method.c_str(), in_signature.c_str(), "",
                            "raise dbus.exceptions.DBusException('refused', "
                            "name='org.freedesktop.DBus.Error.AccessDenied')") >= 0;
}

std::vector<FakeLogind::Inhibitor> FakeLogind::Inhibitors() {
  std::vector<Inhibitor> locks;
  Client client(address_);
  if (client.get() == nullptr) return locks;
  sd_bus_message* reply = nullptr;
  if (sd_bus_call_method(client.get(), kService, kPath, kManager, "ListInhibitors", nullptr, &reply, "") >= 0 &&
      sd_bus_message_enter_container(reply, 'a', "(ssssuu)") >= 0) {
    const char *what, *who, *why, *mode;
    unsigned uid, pid;
    // Reads each (what, who, why, mode, uid, pid) entry until the array ends; uid and pid are read
    // but not kept.
    while (sd_bus_message_read(reply, "(ssssuu)", &what, &who, &why, &mode, &uid, &pid) > 0) {
      locks.push_back({what, who, why, mode});
    }
  }
  sd_bus_message_unref(reply);
  return locks;
}

std::string FakeLogind::Calls() const {
  std::ifstream in(folder_ + "/calls.log");
  // A missing log gives an empty string, because the stream then yields nothing.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Ends the mock and then the bus while the object lives, so connections to it break.
void FakeLogind::StopBus() {
  Stop(logind_pid_);
  Stop(bus_pid_);
}

// static
bool FakeLogind::WaitUntil(const std::function<bool()>& condition) {
  // The condition is tried at least once, then every 20 ms until it holds or ten seconds have
  // passed.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace veltrix::system::posix
