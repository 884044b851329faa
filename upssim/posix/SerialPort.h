#pragma once

#include <poll.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "upssim/SerialFace.h"

namespace veltrix::upssim::posix {

// The simulator's virtual serial port (device::VirtualSerialProtocol) with a
// serial UPS face behind it (v2e, v3, v0). One host holds the port at a time;
// another is told busy. The face sets the input lines (SerialFace::Lines; a
// change is sent to the host at once); a data UPS hears
// the host only while it holds DTR on and the line runs at the face's speed
// (bytes at another speed are garbage to it), and forgets partial input
// after kResetGapMs of silence. Each answer leaves after the time the bytes
// that caused it and the answer itself take on the wire, so a host sees
// real serial timing.
//
// Runs inside the simulator's poll loop: AppendPollFds adds its
// descriptors, OnPoll handles what they report. One thread.
class SerialPort {
 public:
  static constexpr int kResetGapMs = 200;

  using Trace = std::function<void(const std::string&)>;

  SerialPort(std::string socket_path, SerialFace& face, Trace trace);
  ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // Creates the socket; false with a message.
  bool Plug(std::string* error);
  // Drops the host and removes the socket.
  void Unplug();
  bool plugged() const { return listener_ >= 0; }
  const std::string& path() const { return path_; }
  // How many hosts have held the port so far.
  int hosts() const { return hosts_; }

  // Appends exactly kPollCount entries.
  static constexpr std::size_t kPollCount = 3;
  void AppendPollFds(std::vector<pollfd>& fds) const;
  void OnPoll(const pollfd* fds);

 private:
  void Accept();
  void OnHost();
  void OnTimer();
  void DropHost();
  // Sends the face's input lines; only when they changed unless `always`.
  void SendLines(bool always);
  void Send(const std::uint8_t* packet, std::size_t length);
  void OnData(const std::uint8_t* bytes, std::size_t length);

  const std::string path_;
  SerialFace& face_;
  Trace trace_;
  int listener_ = -1;
  int host_ = -1;
  int hosts_ = 0;
  int timer_ = -1;
  bool dtr_ = false;
  std::uint16_t outputs_ = 0;     // the host's DTR, RTS and break
  std::uint16_t last_lines_ = 0;  // as last sent to the host
  int baud_ = 1200;
  std::uint64_t last_data_ms_ = 0;
  std::string reply_;  // waiting for its wire time
};

}  // namespace veltrix::upssim::posix
