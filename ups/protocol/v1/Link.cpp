/*
 * Exchanges v1 commands over a Comm. Each write must go through whole, and a reply counts only
 * when exactly the expected number of bytes arrives; Echoed uses this to compare the reply with
 * the CR-less echo.
 */
#include "ups/protocol/v1/Link.h"

#include "ups/protocol/v1/Frames.h"

namespace veltrix::ups::protocol::v1 {

bool Link::Sync(rs232::Comm& comm) {
  if (comm.Write("\r", 1) != 1) return false;
  char buffer[64];
  // The read result is ignored; Sync fails only if the CR cannot be written.
  comm.ReadUntil(buffer, sizeof buffer, rs232::Comm::kNone, 1);
  return true;
}

bool Link::Transact(rs232::Comm& comm, const std::string& command, int length, std::string& reply) {
  const int size = static_cast<int>(command.size());
  // Lengths outside 1 to 64, the buffer size, are refused before anything is written.
  if (length <= 0 || length > 64 || comm.Write(command.data(), size) != size) return false;
  char buffer[64];
  const int got = comm.ReadUntil(buffer, length, rs232::Comm::kNone, length);
  if (got != length) return false;
  // `reply` is only written on success.
  reply.assign(buffer, static_cast<std::size_t>(got));
  return true;
}

bool Link::Echoed(rs232::Comm& comm, const std::string& command) {
  const std::string echo = Frames::Echo(command);
  std::string reply;
  return Transact(comm, command, static_cast<int>(echo.size()), reply) && reply == echo;
}

}  // namespace veltrix::ups::protocol::v1
