#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace veltrix::gadget::testing {

// Test support: the service's end of the local transport, on a socket of
// its own at FOLDER/kelvod.socket, made with plain sockets so that a test of
// the library does not link a second copy of the transport. It takes
// requests and answers them when the test says. One test thread.
class FakeService {
 public:
  struct Request {
    std::uint32_t pid = 0;
    std::string text;
    std::string address;  // the client's (abstract) socket address
  };

  explicit FakeService(const std::string& folder);
  ~FakeService();
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  bool IsReady() const { return socket_ >= 0; }
  // The next request, waiting up to `timeout_ms`.
  std::optional<Request> Take(int timeout_ms);
  // Answers `request` with `text`, prefixed as the service does.
  bool Reply(const Request& request, const std::string& text);

 private:
  std::string path_;
  int socket_ = -1;
};

}  // namespace veltrix::gadget::testing
