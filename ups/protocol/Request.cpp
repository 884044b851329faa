/*
 * Implements the single write, read and parse round trip over the attached channel.
 */
#include "ups/protocol/Request.h"

#include <string>

namespace veltrix::ups::protocol {

bool Request::Transact(const Requester& requester, Responser& responser) {
  if (!comm_) return false;
  const std::string command = requester.GetCommand();
  const int length = static_cast<int>(command.size());
  // A partial write fails before any read, so the reply to a half-sent command is never parsed.
  if (comm_->Write(command.data(), length) < length) return false;
  char buffer[kMaxReply];
  const int read = comm_->ReadUntil(buffer, kMaxReply, responser.GetTerminator(), responser.GetStopCount());
  // Only a negative count fails here; zero bytes still reach Parse as an empty reply.
  if (read < 0) return false;
  return responser.Parse(std::string(buffer, static_cast<std::size_t>(read)));
}

}  // namespace veltrix::ups::protocol
