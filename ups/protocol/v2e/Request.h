#pragma once

#include "ups/protocol/Request.h"
#include "ups/protocol/v2e/Requester.h"
#include "ups/protocol/v2e/Responser.h"

namespace veltrix::ups::protocol::v2e {

// A v2e exchange: a requester with an error is never sent; an exchange
// succeeds only when the reply parsed and is not a failure.
//
// Threads: as protocol::Request.
class Request {
 public:
  explicit Request(protocol::Request& base) : base_(base) {}

  bool Transact(const Requester& requester, Responser& responser) {
    if (requester.HasError()) return false;
    return base_.Transact(requester, responser) && !responser.IsFailed();
  }
  // The sync line: any answer, or none, will do; only a failed write fails.
  bool Sync() {
    AnyResponser any;
    return base_.Transact(Requester::Sync(), any);
  }

 private:
  protocol::Request& base_;
};

}  // namespace veltrix::ups::protocol::v2e
