/*
 * Binds a datagram socket at the folder's kelvod.socket and exchanges "PID:TEXT" datagrams with
 * the library's client. Take waits for one request, splits the decimal pid off before the first
 * colon and keeps the sender's address. Reply sends the same prefix back to that address. A failed
 * socket or bind leaves socket_ at -1, which IsReady reports and Take answers with nothing.
 */
#include "gadget/testing/FakeService.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace veltrix::gadget::testing {

FakeService::FakeService(const std::string& folder) : path_(folder + "/kelvod.socket") {
  socket_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
  // Removes a socket file left at this path, because bind fails when the file exists.
  unlink(path_.c_str());
  if (socket_ >= 0 && bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(socket_);
    socket_ = -1;
  }
}

FakeService::~FakeService() {
  if (socket_ >= 0) close(socket_);
  unlink(path_.c_str());
}

std::optional<FakeService::Request> FakeService::Take(int timeout_ms) {
  pollfd ready{socket_, POLLIN, 0};
  if (socket_ < 0 || poll(&ready, 1, timeout_ms) != 1) return std::nullopt;
  char buffer[65536];
  sockaddr_un from{};
  socklen_t from_length = sizeof from;
  const ssize_t length = recvfrom(socket_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &from_length);
  if (length <= 0) return std::nullopt;
  const std::string datagram(buffer, static_cast<std::size_t>(length));
  const auto colon = datagram.find(':');
  if (colon == std::string::npos) return std::nullopt;
  Request request;
  request.pid = static_cast<std::uint32_t>(std::stoul(datagram.substr(0, colon)));
  request.text = datagram.substr(colon + 1);
  // The sender's address is kept as raw bytes of the returned length, so Reply can hand it back to
  // sendto unchanged.
  request.address.assign(reinterpret_cast<const char*>(&from), from_length);
  return request;
}

bool FakeService::Reply(const Request& request, const std::string& text) {
  const std::string datagram = std::to_string(request.pid) + ":" + text;
  // True only when the whole datagram was sent in one piece.
  return sendto(socket_, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(request.address.data()),
                static_cast<socklen_t>(request.address.size())) == static_cast<ssize_t>(datagram.size());
}

}  // namespace veltrix::gadget::testing
