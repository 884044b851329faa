#pragma once

#include <cstddef>
#include <string>

#include "utility/Target.h"

namespace veltrix::utility {

// A local message transport between the service and its clients. A message
// on the wire is the client's process id in decimal, ":", and the text; the
// same client id prefixes a request and its reply. A request holds at most
// kMaxMessage bytes in all, a reply from the service at most kMaxReply (a
// local socket carries far more than one page, and a poll of every item at
// once needs more). Sends never block. Thread-safe.
class Ipc {
 public:
  static constexpr std::size_t kMaxMessage = 4095;
  static constexpr std::size_t kMaxReply = 65536;

  virtual ~Ipc() = default;
  // Client side: sends to the service in the calling process's own name.
  virtual bool SendToPeer(const std::string& text) = 0;
  // Server side: to the client that the target names. Client side: to the
  // service, in the target's name. False when the message was not delivered
  // to the peer's queue (no peer, peer's queue full, message too long).
  virtual bool Send(const std::string& text, const Target& target) = 0;
};

}  // namespace veltrix::utility
