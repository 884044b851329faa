#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "device/VirtualSerialProtocol.h"

namespace veltrix::rs232::testing {

// The port side of a virtual serial port for tests: listens at a path,
// greets one host, records what the host sends and sends what the test
// says. The test drives it from its own thread, step by step.
class FakeVirtualPort {
 public:
  using Protocol = device::VirtualSerialProtocol;

  explicit FakeVirtualPort(std::string path) : path_(std::move(path)) {
    unlink(path_.c_str());
    listener_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 4);
  }
  ~FakeVirtualPort() {
    Unplug();
  }

  // Accepts the next host and greets it with the input lines (or busy).
  bool Accept(std::uint16_t lines, bool busy = false) {
    pollfd p{listener_, POLLIN, 0};
    if (poll(&p, 1, 2000) != 1) return false;
    const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return false;
    if (busy) {
      const std::uint8_t no = Protocol::kBusy;
      send(fd, &no, 1, 0);
      close(fd);
      return true;
    }
    host_ = fd;
    return SendLines(lines);
  }
  bool SendLines(std::uint16_t lines) {
    const std::uint8_t packet[3] = {Protocol::kLineState, static_cast<std::uint8_t>(lines),
                                    static_cast<std::uint8_t>(lines >> 8)};
    return send(host_, packet, sizeof packet, 0) == 3;
  }
  bool SendData(const std::string& bytes) {
    std::string packet(1, static_cast<char>(Protocol::kData));
    packet += bytes;
    return send(host_, packet.data(), packet.size(), 0) == static_cast<ssize_t>(packet.size());
  }
  // The next packet from the host, waiting up to `ms`; empty when none.
  std::vector<std::uint8_t> Next(int ms = 1000) {
    pollfd p{host_, POLLIN, 0};
    if (poll(&p, 1, ms) != 1) return {};
    std::uint8_t buffer[Protocol::kMaxPacket];
    const ssize_t n = recv(host_, buffer, sizeof buffer, 0);
    if (n <= 0) return {};
    return std::vector<std::uint8_t>(buffer, buffer + n);
  }
  // Closes the connection and removes the socket.
  void Unplug() {
    if (host_ >= 0) close(host_);
    if (listener_ >= 0) close(listener_);
    host_ = listener_ = -1;
    unlink(path_.c_str());
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int listener_ = -1;
  int host_ = -1;
};

}  // namespace veltrix::rs232::testing
