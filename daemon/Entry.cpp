/*
 * Starts kelvod. "-stop" signals the process that holds the server IPC name. Any other command
 * line has its flags read, and then the service is hosted in one of two ways. If NOTIFY_SOCKET is
 * set, it runs as a systemd notify service. Otherwise it runs as a background service, but only
 * after checking that no instance holds the name. Both hostings get the same wiring from
 * UseRealDevices, run until Run returns, and then stop the process's device manager.
 */
#include "daemon/Entry.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "daemon/BackgroundService.h"
#include "settings/DataFolder.h"
#include "daemon/SystemdService.h"
#include "daemon/posix/LogindSessionWatch.h"
#include "device/posix/DeviceManagerImp.h"
#include "search/ExamineConnection.h"
#include "ups/hidups/QuirkTable.h"
#include "ups/serialups/V2eModelRules.h"
#include "system/PowerManagement.h"
#include "system/posix/Syscall.h"
#include "system/DebugLogger.h"
#include "utility/IpcNames.h"
#include "system/posix/DebugLoggerStderr.h"
#include "utility/posix/IpcImp.h"
#include "utility/posix/SignalSource.h"

namespace veltrix::kelvo::daemon {

using utility::IpcNames;
using utility::posix::IpcImp;

namespace {

const char kUsage[] =
    "usage: kelvod [-v] [--data-dir DIR]\n"
    "       kelvod -stop\n"
    "Watches the UPS and protects this computer when the mains fails.\n"
    "  -v, --verbose    write the trace to standard error\n"
    "  --data-dir DIR   keep settings and state files in DIR\n"
    "                   (default: $AMBERVALE_DATA_DIR, else the program's folder)\n"
    "  -stop            ask the running instance to end\n";

// Each unrecognised flag name is logged on its own line; an empty list logs nothing.
void LogUnknownFlags(const char* element, const std::vector<std::string>& unknown) {
  for (const std::string& name : unknown) {
    system::DebugLogger::Instance().Log(std::string("device.xml: unknown ") + element + " flag \"" + name +
                                         "\" ignored");
  }
}

// The quirks of generic HID UPSs and the v2e model rules that device.xml
// adds to the built-in tables.
void ApplyDeviceRules(const DeviceSettings& settings) {
  using ups::base::hidups::QuirkTable;
  // With no generic quirks in the settings, Configure receives an empty list.
  std::vector<QuirkTable::Entry> entries;
  for (const auto& quirk : settings.generic_quirks) {
    std::vector<std::string> unknown;
    QuirkTable::Entry entry;
    // The cast keeps only the low 16 bits of the configured vendor id.
    entry.vendor_id = static_cast<std::uint16_t>(quirk.vendor_id);
    entry.product_id = quirk.product_id;
    entry.flags = QuirkTable::ParseFlags(quirk.flags, &unknown);
    LogUnknownFlags("generic_quirk", unknown);
    entries.push_back(entry);
  }
  QuirkTable::Configure(std::move(entries));

  using ups::base::serialups::V2eModelRules;
  std::vector<V2eModelRules::Rule> rules;
  for (const auto& setting : settings.v2e_rules) {
    std::vector<std::string> unknown;
    // Flags are parsed before the unknown names they collected are logged, in the Rule's order:
    // models, max_firmware, flags.
    rules.push_back({setting.models, setting.max_firmware, V2eModelRules::ParseFlags(setting.flags, &unknown)});
    LogUnknownFlags("v2e_rule", unknown);
  }
  V2eModelRules::Configure(std::move(rules));
}

// The real device search (the process's device manager and examination) and
// the machine's power management, chosen by AMBERVALE_POWER.
void UseRealDevices(Service& service) {
  service.RunTimersOnQueue();
  service.UsePowerManagement(system::PowerManagement::Create(DataFolder::Get()));
  auto& manager = device::posix::DeviceManagerImp::Instance();
  // The manager is the process-wide instance, so the reference captured here outlives the service.
  // The callback hands the device fields to the manager and then rebuilds the quirk and v2e rule
  // tables from the same settings.
  service.UseDeviceManager(manager, [&manager](const DeviceSettings& settings) {
    device::ManagerSettings given;
    given.allowed_port = settings.allowed_port;
    given.vendor_id = settings.vendor_id;
    given.virtual_devices = settings.virtual_devices;
    given.serial_ports = settings.serial_ports;
    given.generic_hid = settings.generic_hid;
    manager.ApplySettings(given);
    ApplyDeviceRules(settings);
  });
  service.SetConnectionSearch([] { return search::ExamineConnection::Examine(); });
  service.UseSessionWatch(std::make_unique<posix::LogindSessionWatch>());
}

// Asks the running instance to end, and waits a little for it to go.
int StopRunningInstance() {
  const std::string name = IpcNames::Server();
  // When nothing holds the name, no instance runs and the command succeeds silently.
  if (!IpcImp::IsBound(name)) return 0;
  int pid = IpcImp::FindOwner(name);
  // A missing owner or a failed signal is reported on standard error, yet the result is still 0.
  if (pid <= 0 || !IpcImp::SignalProcess(pid)) {
    std::fprintf(stderr, "kelvod: cannot reach the running instance\n");
    return 0;
  }
  // Polls up to 200 times, sleeping SleepFor(25000) between checks. It stops as soon as the name
  // is unbound and returns 0 whether or not the instance went.
  for (int i = 0; i < 200 && IpcImp::IsBound(name); ++i) system::posix::sys::SleepFor(25000);
  return 0;
}

}  // namespace

// static
bool Entry::IsStartedByServiceManager() {
  // An unset or empty NOTIFY_SOCKET means the process was not started by systemd.
  const char* socket = std::getenv("NOTIFY_SOCKET");
  return socket != nullptr && *socket != '\0';
}

// static
bool Entry::IsStopCommand(const std::vector<std::string>& arguments) {
  // "-stop" beside other words is not a stop command: {"-v", "-stop"} starts the service normally
  // and the "-stop" is ignored.
  return arguments.size() == 1 && arguments[0] == "-stop";
}

// static
int Entry::Main(const std::vector<std::string>& arguments) {
  // Before any thread exists, so that every thread leaves them to the signalfd.
  utility::posix::SignalSource::BlockProcessSignals();

  // Handled before flag parsing, so a stop never touches the data folder or the logger.
  if (IsStopCommand(arguments)) return StopRunningInstance();

  bool verbose = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    if (a == "-v" || a == "--verbose") {
      verbose = true;
    } else if (a == "--data-dir" && i + 1 < arguments.size()) {
      DataFolder::SetOverride(arguments[++i]);
    } else if (a.rfind("--data-dir=", 0) == 0) {
      // substr(11) drops the 11 characters of "--data-dir=", so "--data-dir=/srv/k" gives
      // "/srv/k".
      DataFolder::SetOverride(a.substr(11));
    } else if (a == "-h" || a == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    // Other words are ignored, as on the service's other platforms.
  }
  // Installed after every word is read, so "-v" counts wherever it appears.
  if (verbose) system::DebugLogger::Install(std::make_unique<system::posix::DebugLoggerStderr>());

  // Under systemd, the already-running check made for the background hosting is skipped.
  if (IsStartedByServiceManager()) {
    SystemdService service;
    if (!service.IsReady()) {
      std::fprintf(stderr, "kelvod: cannot start: %s\n", service.GetIpcProblem().c_str());
      return -1;
    }
    UseRealDevices(service);
    service.Run();
    // The device manager is stopped only after Run has returned, and before systemd is told the
    // service stopped.
    device::posix::DeviceManagerImp::Instance().Stop();
    SystemdService::ReportStopped();
    return 0;
  }

  // Checked before the BackgroundService is built, so a second instance never tries to bind the
  // name.
  if (IpcImp::IsBound(IpcNames::Server())) {
    std::fprintf(stderr, "kelvod: an instance is already running\n");
    return -1;
  }
  BackgroundService service;
  if (!service.IsReady()) {
    std::fprintf(stderr, "kelvod: cannot start: %s\n", service.GetIpcProblem().c_str());
    return -1;
  }
  UseRealDevices(service);
  service.Run();
  device::posix::DeviceManagerImp::Instance().Stop();
  return 0;
}

}  // namespace veltrix::kelvo::daemon
