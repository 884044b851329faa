// upssim: a virtual HID Power Device UPS on a Unix socket, for tests, demos
// and replaying the reports of a real device.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "hid/descriptor/ReportDescriptor.h"
#include "hid/descriptor/testdata/UpsPowerDeviceDescriptor.h"
#include "system/posix/Syscall.h"
#include "upssim/CommandInterpreter.h"
#include "upssim/HexBytes.h"
#include "upssim/ModelDevice.h"
#include "upssim/ReplayDevice.h"
#include "upssim/Scenario.h"
#include "upssim/SimOptions.h"
#include "upssim/BridgeDevice.h"
#include "upssim/V2eFace.h"
#include "upssim/FaultyFace.h"
#include "upssim/V0Face.h"
#include "upssim/V1Face.h"
#include "upssim/V3Face.h"
#include "upssim/posix/SerialPort.h"
#include "upssim/posix/SimServer.h"

namespace {

namespace sys = veltrix::system::posix::sys;
using namespace veltrix::upssim;

// Bound checked only for descriptors read from a file; the built-in one is not measured.
constexpr std::size_t kMaxDescriptor = 4096;

// Every error path prints to standard error with the program prefix and returns 2, which main
// passes on as the exit status.
int Fail(const std::string& message) {
  const std::string text = "upssim: " + message + "\n";
  sys::Write(2, text.data(), text.size());
  return 2;
}

// On failure only error is set; text keeps whatever it held.
bool ReadText(const std::string& path, std::string& text, std::string& error) {
  auto r = sys::ReadFile(path);
  if (!r.ok()) {
    error = "cannot read " + path + ": " + sys::ErrorText(r.error);
    return false;
  }
  text = std::move(r.value);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string error;
  auto options = SimOptions::Parse(args, &error);
  if (!options) return Fail(error + "\n" + SimOptions::Usage());
  if (options->help) {
    const std::string usage = SimOptions::Usage();
    sys::Write(1, usage.data(), usage.size());
    return 0;
  }

  // The descriptor: the built-in UPS layout, or one from a file.
  std::vector<std::uint8_t> bytes(std::begin(veltrix::hid::kUpsPowerDeviceDescriptor),
                                  std::end(veltrix::hid::kUpsPowerDeviceDescriptor));
  if (!options->descriptor_file.empty()) {
    std::string text;
    if (!ReadText(options->descriptor_file, text, error)) return Fail(error);
    // With hex the file's text is parsed into bytes; otherwise the file's contents are taken as
    // descriptor bytes as they are.
    if (options->descriptor_is_hex) {
      auto parsed = HexBytes::Parse(text, &error);
      if (!parsed) return Fail(options->descriptor_file + ": " + error);
      bytes = std::move(*parsed);
    } else {
      bytes.assign(text.begin(), text.end());
    }
    if (bytes.empty() || bytes.size() > kMaxDescriptor) {
      return Fail(options->descriptor_file + ": a descriptor has 1 to 4096 bytes");
    }
  }
  std::string parse_error;
  // Parsed for every device kind, but a failure is fatal only for the model device: the bridge
  // ignores the result and replay goes on with a warning.
  auto descriptor = veltrix::hid::ReportDescriptor::Parse(bytes, &parse_error);

  std::unique_ptr<UpsModel> model;
  std::unique_ptr<ReplayDevice> replay;
  std::unique_ptr<VirtualDevice> device;
  // The model runs on the built-in descriptor, or on a file's descriptor when model_on_descriptor
  // is set; otherwise the file is replayed.
  const bool use_model = options->descriptor_file.empty() || options->model_on_descriptor;
  std::unique_ptr<V2eFace> bridged;
  // A non-zero bridge kind wins over both: the model answers through a V2eFace behind a
  // BridgeDevice, kind 1 flow controlled and any other kind the old variant.
  if (options->bridge_kind != 0) {
    model = std::make_unique<UpsModel>();
    bridged = std::make_unique<V2eFace>(*model);
    device = std::make_unique<BridgeDevice>(
        options->bridge_kind == 1 ? BridgeDevice::Kind::kFlowControlled : BridgeDevice::Kind::kOld, *bridged,
        options->identity, "Ambervale Virtual UPS 1500 (serial bridge)");
  } else if (use_model) {
    if (!descriptor) return Fail("the descriptor does not parse: " + parse_error);
    model = std::make_unique<UpsModel>();
    device = std::make_unique<ModelDevice>(*model, options->identity, bytes, std::move(*descriptor),
                                           options->volts_in_tenths);
  } else {
    if (!descriptor) {
      // Fail's return value is dropped, so the message is printed and the program continues; the
      // replay device then gets an empty descriptor.
      Fail("warning: the descriptor does not parse (" + parse_error + "); only stored reports are answered");
    }
    replay = std::make_unique<ReplayDevice>(options->identity, bytes, std::move(descriptor));
    if (!options->values_file.empty()) {
      std::string text;
      if (!ReadText(options->values_file, text, error)) return Fail(error);
      if (!replay->LoadValues(text, &error)) return Fail(options->values_file + ": " + error);
    }
  }

  std::optional<Scenario> scenario;
  if (!options->scenario_file.empty()) {
    std::string text;
    if (!ReadText(options->scenario_file, text, error)) return Fail(error);
    scenario = Scenario::Parse(text, &error);
    if (!scenario) return Fail(options->scenario_file + ": " + error);
  }

  // An existing directory is accepted, so a run can reuse the folder of an earlier one.
  if (auto made = sys::MakeDirectory(options->dir, 0755); !made.ok() && made.error != EEXIST) {
    return Fail("cannot create " + options->dir + ": " + sys::ErrorText(made.error));
  }

  // Either pointer may be null: the model exists only for model and bridge runs, the replay device
  // only for replay runs.
  CommandInterpreter commands(model.get(), replay.get());
  veltrix::upssim::posix::SimServer::Config config;
  config.socket_path = options->SocketPath();
  config.control_path = options->control_path;
  config.speed = options->speed;
  config.quiet = options->quiet;
  // The cast gives both branches one reference type; the replay device is served when present,
  // otherwise the model or bridge device.
  VirtualDevice& served = replay ? static_cast<VirtualDevice&>(*replay) : *device;
  config.serve_hid = options->serve_hid;
  // The serial face outlives the server, which unplugs it when it ends.
  std::unique_ptr<SerialFace> face;
  std::unique_ptr<veltrix::upssim::posix::SerialPort> serial;
  veltrix::upssim::posix::SimServer* tracer = nullptr;
  // A non-negative v3_check selects the V3 face ahead of serial_face, and a serial_face matching
  // none of the names falls back to the v2e face.
  if (options->serve_v2e || options->v3_check >= 0 || !options->serial_face.empty()) {
    if (!model) return Fail("a serial face needs the UPS model");
    if (options->v3_check >= 0) {
      face = std::make_unique<V3Face>(*model, options->v3_check);
    } else if (options->serial_face == "v0") {
      // tracer is captured by reference and still null here, so lines produced before the server
      // is built are dropped and later ones reach its trace.
      face = std::make_unique<V0Face>(*model, [&tracer](const std::string& line) {
        if (tracer != nullptr) tracer->Trace(line);
      });
    } else if (options->serial_face.rfind("v1:", 0) == 0) {
      face = V1Face::Create(*model, options->serial_face.substr(3));
      if (!face) return Fail("--face " + options->serial_face + ": not a v1 model");
    } else if (options->serial_face == "silent" || options->serial_face == "garbage") {
      face = std::make_unique<FaultyFace>(options->serial_face == "garbage");
    } else {
      face = std::make_unique<V2eFace>(*model);
    }
    serial = std::make_unique<veltrix::upssim::posix::SerialPort>(
        options->SerialPath(), *face, [&tracer](const std::string& line) {
          if (tracer != nullptr) tracer->Trace(line);
        });
  }
  veltrix::upssim::posix::SimServer server(config, served, model.get(), commands, std::move(scenario));
  // From here on both trace lambdas forward to the server.
  tracer = &server;
  // serial is null when no serial option was given.
  server.SetSerialPort(serial.get());
  if (!server.Start(&error)) return Fail(error);
  // Run's result becomes the exit status.
  return server.Run();
}
