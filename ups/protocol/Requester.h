#pragma once

#include <string>

namespace veltrix::ups::protocol {

// The sending half of one command exchange: the bytes to send.
// Plain object; one exchange at a time.
class Requester {
 public:
  virtual ~Requester() = default;
  virtual std::string GetCommand() const = 0;
};

}  // namespace veltrix::ups::protocol
