#pragma once

#include <string>

namespace veltrix::ups::protocol::v3 {

// The receiving half of one v3 exchange: whether a reply comes, and how its
// payload (the blocks' payloads joined, headers and check bytes removed) is
// decoded. The payload is outside input: Parse accepts any bytes, and a
// payload it rejects leaves the values of the last good one in place.
//
// Plain object; one exchange at a time.
class Responser {
 public:
  virtual ~Responser() = default;
  // False for a write, whose exchange ends with the request's
  // acknowledgement.
  virtual bool ExpectsReply() const { return true; }
  virtual bool Parse(const std::string& payload) = 0;
};

}  // namespace veltrix::ups::protocol::v3
