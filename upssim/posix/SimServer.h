#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "upssim/CommandInterpreter.h"
#include "upssim/Scenario.h"
#include "upssim/UpsModel.h"
#include "upssim/VirtualDevice.h"

namespace veltrix::upssim::posix {

class SerialPort;

// The simulator's event loop: one thread polls the device's listening
// socket and its connections, the control socket and its clients, standard
// input, a 100 ms timer that moves model time, and a signal descriptor for
// SIGINT, SIGTERM and SIGHUP. All model state is touched on this thread only.
// Socket files are created owner/group-only (the control socket owner-only)
// and removed again on unplug and at exit; a stale socket file left by a dead
// simulator is replaced, anything else at the path is left alone.
class SimServer {
 public:
  struct Config {
    std::string socket_path;
    std::string control_path;  // empty: no control socket
    double speed = 1.0;
    bool quiet = false;
    bool read_stdin = true;
    bool serve_hid = true;  // false: the virtual HID socket is not created
  };

  // `model` is null for a replayed device.
  SimServer(Config config, VirtualDevice& device, UpsModel* model, CommandInterpreter& commands,
            std::optional<Scenario> scenario);
  ~SimServer();
  SimServer(const SimServer&) = delete;
  SimServer& operator=(const SimServer&) = delete;

  // Creates the sockets and the timer; false with a message.
  bool Start(std::string* error);
  // Runs until "quit" or a termination signal; the process's exit code.
  int Run();
  // Writes one trace line, stamped with model time, to standard error.
  void Trace(const std::string& line);
  // A virtual serial port to serve beside (or instead of) the HID socket;
  // plugged and unplugged with it. Call before Start.
  void SetSerialPort(SerialPort* port) { serial_ = port; }

 private:
  enum class Role { kUnknown, kControl, kInterrupt };
  struct DeviceConnection {
    int fd = -1;
    Role role = Role::kUnknown;
  };
  struct LineClient {
    int fd = -1;
    std::string pending;
  };

  bool Plug(std::string* error);
  void Unplug();
  // Binds a listening socket at `path` with the given permissions; a stale
  // socket file is removed first.
  int Listen(const std::string& path, int type, unsigned mode, std::string* error);
  void OnTimer();
  // Moves model time forward, running the scenario steps that fall due.
  void MoveModelTime(double milliseconds);
  void OnDeviceReadable(DeviceConnection& connection);
  // Handles complete lines of `pending`; false when the client must go.
  bool OnLines(std::string& pending, int reply_fd, bool is_socket);
  std::string Execute(const std::string& line);
  void SendInputReports();
  // Sends `count` input packets longer than any report to every host.
  void SendBadInput(int count);
  void CloseDeviceConnections();
  void Reap();

  Config config_;
  VirtualDevice& device_;
  UpsModel* model_;
  CommandInterpreter& commands_;
  SerialPort* serial_ = nullptr;
  std::optional<Scenario> scenario_;
  DeviceFault::Mode fault_ = DeviceFault::Mode::kNone;

  int signal_fd_ = -1;
  int timer_fd_ = -1;
  int device_listener_ = -1;
  int control_listener_ = -1;
  bool plugged_ = false;
  bool control_created_ = false;
  bool running_ = true;
  bool stdin_open_ = false;
  std::string stdin_pending_;
  std::vector<DeviceConnection> connections_;
  std::vector<LineClient> control_clients_;

  std::uint64_t last_real_ms_ = 0;
  double model_ms_ = 0;                // precise model time
  std::int64_t model_applied_ms_ = 0;  // model time handed to the model so far
};

}  // namespace veltrix::upssim::posix
