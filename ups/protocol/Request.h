#pragma once

#include <memory>

#include "rs232/Comm.h"
#include "ups/protocol/Requester.h"
#include "ups/protocol/Responser.h"

namespace veltrix::ups::protocol {

// One command exchange on a channel: write the requester's command, read the
// reply up to the responser's terminator or stop count (at most kMaxReply
// bytes; a longer reply is cut there), and parse it. A short write fails the
// exchange without reading. There is no retry inside an exchange; the
// callers retry.
//
// Threads: the channel's owner; the UPS object serialises exchanges with its
// device lock.
class Request {
 public:
  static constexpr int kMaxReply = 192;

  Request() = default;
  explicit Request(std::shared_ptr<rs232::Comm> comm) : comm_(std::move(comm)) {}
  virtual ~Request() = default;

  void Attach(std::shared_ptr<rs232::Comm> comm) { comm_ = std::move(comm); }
  const std::shared_ptr<rs232::Comm>& comm() const { return comm_; }

  virtual bool Transact(const Requester& requester, Responser& responser);

 private:
  std::shared_ptr<rs232::Comm> comm_;
};

}  // namespace veltrix::ups::protocol
