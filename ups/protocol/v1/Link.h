#pragma once

#include <string>

#include "rs232/Comm.h"

namespace veltrix::ups::protocol::v1 {

// One v1 exchange on a channel: the command, then a reply of exactly the
// length the command expects (v1 replies carry no terminator). An echo
// reply must match the command without its CR. Stateless; the channel's
// thread.
class Link {
 public:
  static constexpr int kReadTimeoutMs = 500;

  // The sync line: a CR; whatever comes back is taken (false: the channel
  // cannot write).
  static bool Sync(rs232::Comm& comm);
  // False on a failed write, a short reply.
  static bool Transact(rs232::Comm& comm, const std::string& command, int length, std::string& reply);
  // The echo of `command` (false also on a mismatch).
  static bool Echoed(rs232::Comm& comm, const std::string& command);
};

}  // namespace veltrix::ups::protocol::v1
