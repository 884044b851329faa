#pragma once

#include <string>

#include "ups/protocol/v3/Responser.h"

namespace veltrix::ups::protocol::v3 {

// The responser of a write: no reply comes. Plain object.
class NoReplyResponser final : public Responser {
 public:
  bool ExpectsReply() const override { return false; }
  bool Parse(const std::string& payload) override { return payload.empty(); }
};

}  // namespace veltrix::ups::protocol::v3
