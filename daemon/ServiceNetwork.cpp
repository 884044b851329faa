// The service's side of the network UPS protocol: it starts the server from
// device.xml and hands it a new snapshot after each reading of the UPS and
// at each step that changes what the network side reports.

#include <sys/stat.h>

#include "settings/NetworkSettings.h"
#include "daemon/Service.h"
#include "nut/NetUsers.h"
#include "system/DebugLogger.h"

namespace veltrix::kelvo::daemon {

using system::DebugLogger;

namespace {

using Variables = std::vector<nut::NutVariable>;

// Appends one protocol variable in the order name, value, numeric flag, description; numeric is
// the default, so text-valued variables must pass false.
void Add(Variables& variables, const char* name, std::string value, const char* description, bool numeric = true) {
  variables.push_back({name, std::move(value), numeric, description});
}

void AddNumber(Variables& variables, const char* name, int value, const char* description) {
  Add(variables, name, std::to_string(value), description);
}

// Maps the stored self-test result to its protocol text; any value outside the four known results,
// such as no test recorded, reads "No test initiated".
std::string TestResult(int result) {
  switch (result) {
    case SelfTestRecord::kSuccess: return "Done and passed";
    case SelfTestRecord::kWarning: return "Done and warning";
    case SelfTestRecord::kFailure: return "Done and error";
    case SelfTestRecord::kAbort: return "Aborted";
    default: return "No test initiated";
  }
}

}  // namespace

// Reads the network settings from folder_ and returns without a server when they are disabled. A
// problem loading the users is only logged and start-up goes on. The server is kept in network_
// only when Start succeeds, so otherwise every later PublishNetworkStatus returns at once.
void Service::StartNetworkServer() {
  NetworkSettings settings;
  settings.Load(folder_);
  if (!settings.enabled) return;
  DebugLogger& log = DebugLogger::Instance();
  nut::NutServer::Options options;
  options.listen = settings.listen;
  options.ups_name = settings.ups_name;
  std::string problem;
  options.users = nut::NetUsers::Load(folder_, &problem);
  if (!problem.empty()) log.Log("StartNetworkServer(): " + problem);
  auto server = std::make_unique<nut::NutServer>(std::move(options));
  if (!server->Start(&problem)) {
    log.Log("StartNetworkServer(): network protocol not served: " + problem);
    return;
  }
  network_ = std::move(server);
  std::string addresses;
  // Each address gets a leading space, so listen entries "a" and "b" make the log read "served on
  // a b".
  for (const std::string& address : settings.listen) addresses += " " + address;
  log.Log("StartNetworkServer(): network protocol served on" + addresses + " as UPS \"" + settings.ups_name + "\"");
  PublishNetworkStatus();
}

void Service::PublishNetworkStatus() {
  if (!network_) return;
  // While the UPS is a dummy or lost, an empty snapshot is published as it was made, without the
  // stale flag cleared below.
  auto snapshot = std::make_shared<nut::NutSnapshot>();
  if (ups_->IsDummy() || device_lost_) {
    network_->Publish(std::move(snapshot));
    return;
  }
  Variables& v = snapshot->variables;
  // A throw anywhere in here drops the partly filled snapshot, so nothing is published for this
  // reading and the server keeps what it had.
  try {
    auto& ups = *ups_;
    const bool discharging = ups.IsDischarging();
    // Flags are appended space-separated after OB or OL; on battery with a low battery this gives
    // "OB LB DISCHRG".
    std::string status = discharging || !ups.IsAcPresent() ? "OB" : "OL";
    if (ups.IsBatteryLow()) status += " LB";
    if (ups.IsCharging()) status += " CHRG";
    if (discharging) status += " DISCHRG";
    // BOOST comes either from the service's own voltage condition or from the UPS itself when it
    // supports the feature; TRIM below follows the same rule for buck.
    if (condition_ == kBoost || (ups.IsSupported(ups::base::UpsFeature::Boost) && ups.IsBoosting())) {
      status += " BOOST";
    }
    if (condition_ == kBuck || (ups.IsSupported(ups::base::UpsFeature::Buck) && ups.IsBucking())) {
      status += " TRIM";
    }
    const bool has_load = ups.IsSupported(ups::base::UpsFeature::LoadLevel);
    // A UPS with its own overload flag is believed. Without one, overload is shown only when it
    // reports load level and the service's overload_latch_ is set.
    if (ups.IsSupported(ups::base::UpsFeature::Overload) ? ups.IsOverload() : has_load && overload_latch_) {
      status += " OVER";
    }
    // The procedure has decided: the warning is over and this computer goes
    // down; secondaries go down now, before the UPS switches its output off.
    if (shutdown_state_ == kShutdownHold || shutdown_state_ == kShutdownDone) status += " FSD";
    Add(v, "ups.status", status, "UPS status", false);
    AddNumber(v, "battery.charge", ups.GetBatteryCapacity(), "Battery charge (percent of full)");
    AddNumber(v, "battery.runtime", ups.GetRuntime(), "Battery runtime (seconds)");
    AddNumber(v, "battery.runtime.low", ups.GetLowRuntime(), "Remaining battery runtime when UPS switches to LB (seconds)");
    // A zero or negative reading is left out. The decimal is truncated, not rounded: 13650 gives
    // "13.6" and 24 stays "24".
    if (const int raw = ups.GetBatteryVoltage(); raw > 0) {
      // HID UPSs answer millivolts, serial ones volts; no battery of a UPS
      // reaches 1000 V.
      const std::string volts = raw >= 1000 ? std::to_string(raw / 1000) + "." + std::to_string(raw % 1000 / 100)
                                            : std::to_string(raw);
      Add(v, "battery.voltage", volts, "Battery voltage (V)");
    }
    AddNumber(v, "input.voltage", ups.GetInputVoltage(), "Input voltage (V)");
    // Transfer points of zero or below are treated as unknown and omitted.
    if (const int low = ups.GetLowTransferVoltage(); low > 0) {
      AddNumber(v, "input.transfer.low", low, "Low voltage transfer point (V)");
    }
    if (const int high = ups.GetHighTransferVoltage(); high > 0) {
      AddNumber(v, "input.transfer.high", high, "High voltage transfer point (V)");
    }
    if (ups.IsSupported(ups::base::UpsFeature::VoltageSensitivity)) {
      static const char* const kSensitivity[] = {"low", "medium", "high"};
      // Only codes 0 to 2 index the table; any other code omits the variable.
      if (const int code = ups.GetVoltageSensitivity(); code >= 0 && code <= 2) {
        Add(v, "input.sensitivity", kSensitivity[code], "Input power sensitivity", false);
      }
    }
    AddNumber(v, "output.voltage", ups.GetOutputVoltage(), "Output voltage (V)");
    if (has_load) {
      const int load = ups.GetLoadPercent();
      AddNumber(v, "ups.load", load, "Load on UPS (percent of full)");
      // Real power is the load percent of the nominal watts in integer arithmetic, so 45 percent
      // of 900 W gives 405.
      if (product_.watt > 0) AddNumber(v, "ups.realpower", load * product_.watt / 100, "Current value of real power (W)");
    }
    if (product_.watt > 0) AddNumber(v, "ups.realpower.nominal", product_.watt, "Nominal value of real power (W)");
    Add(v, "device.type", "ups", "Device type", false);
    if (!product_.model.empty()) {
      Add(v, "device.model", product_.model, "Device model", false);
      Add(v, "ups.model", product_.model, "UPS model", false);
    }
    // An empty serial or one made only of zeros is not reported.
    if (!product_.serial_number.empty() && product_.serial_number.find_first_not_of('0') != std::string::npos) {
      Add(v, "device.serial", product_.serial_number, "Device serial number", false);
    }
    if (!product_.firmware.empty()) Add(v, "ups.firmware", product_.firmware, "UPS firmware", false);
    if (!product_.usb_firmware.empty()) Add(v, "ups.firmware.aux", product_.usb_firmware, "Auxiliary device firmware", false);
    Add(v, "ups.test.result", test_running_ ? "In progress" : TestResult(selftest_.result), "Results of last self test",
        false);
    // The reported off delay is the hibernate delay only when hibernation is supported and not
    // suppressed; otherwise it is the shutdown delay.
    const bool hibernate = hibernation_supported_ && !shutdown_settings_.hibernate_suppress;
    AddNumber(v, "ups.delay.shutdown",
              hibernate ? shutdown_settings_.hibernate_ups_off_delay : shutdown_settings_.shutdown_ups_off_delay,
              "Interval to wait after shutdown with delay command (seconds)");
    static const char* const kBeeper[] = {"disabled", "disabled", "enabled", "muted"};
    // Only states 1 to 3 are reported, so the table's first entry is never read.
    if (const int alarm = ups.GetAlarmState(); alarm >= 1 && alarm <= 3) {
      Add(v, "ups.beeper.status", kBeeper[alarm], "UPS beeper status", false);
    }
    Add(v, "driver.name", "kelvod", "Driver name", false);
  } catch (...) {
    // The UPS went away while it was read; the monitor reports the loss.
    return;
  }
  // Stale is cleared only for a snapshot filled by a complete reading.
  snapshot->stale = false;
  network_->Publish(std::move(snapshot));
}

}  // namespace veltrix::kelvo::daemon
