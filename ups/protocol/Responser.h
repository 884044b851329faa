#pragma once

#include <string>

namespace veltrix::ups::protocol {

// The receiving half of one command exchange: how a reply ends and how it is
// parsed. The reply is outside input: Parse must accept any bytes, and a
// reply it rejects leaves the values of the last good one in place.
// Plain object; one exchange at a time.
class Responser {
 public:
  virtual ~Responser() = default;
  // True when the reply is one this responser understands.
  virtual bool Parse(const std::string& reply) = 0;
  // The byte that ends a reply; -1 for none.
  virtual int GetTerminator() const = 0;
  // The reply length at which reading stops; -1 for none.
  virtual int GetStopCount() const = 0;
};

}  // namespace veltrix::ups::protocol
