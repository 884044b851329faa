#pragma once

#include <poll.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "upssim/V2eFace.h"

namespace veltrix::upssim::posix {

// The simulator's virtual serial port (device::VirtualSerialProtocol) with a
// v2e UPS behind it. One host holds the port at a time; another is told
// busy. The UPS shows DSR and CTS while plugged in, answers only while the
// host holds DTR on and the line runs at 2400 baud (bytes at another speed
// are garbage to it), and takes a command at its CR. Each reply leaves
// after the time its command and itself take on the wire at the line's
// speed, so a host sees real serial timing.
//
// Runs inside the simulator's poll loop: AppendPollFds adds its
// descriptors, OnPoll handles what they report. One thread.
class SerialPort {
 public:
  static constexpr int kBaudRate = 2400;
  static constexpr std::size_t kMaxCommand = 64;

  using Trace = std::function<void(const std::string&)>;

  SerialPort(std::string socket_path, V2eFace& face, Trace trace);
  ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // Creates the socket; false with a message.
  bool Plug(std::string* error);
  // Drops the host and removes the socket.
  void Unplug();
  bool plugged() const { return listener_ >= 0; }
  const std::string& path() const { return path_; }

  // Appends exactly kPollCount entries.
  static constexpr std::size_t kPollCount = 3;
  void AppendPollFds(std::vector<pollfd>& fds) const;
  void OnPoll(const pollfd* fds);

 private:
  void Accept();
  void OnHost();
  void OnTimer();
  void DropHost();
  void SendLines();
  void Send(const std::uint8_t* packet, std::size_t length);
  void OnData(const std::uint8_t* bytes, std::size_t length);

  const std::string path_;
  V2eFace& face_;
  Trace trace_;
  int listener_ = -1;
  int host_ = -1;
  int timer_ = -1;
  bool dtr_ = false;
  int baud_ = 1200;
  std::string line_;
  bool overlong_ = false;
  std::string reply_;  // waiting for its wire time
};

}  // namespace veltrix::upssim::posix
