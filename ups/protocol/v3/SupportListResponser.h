#pragma once

#include <bitset>
#include <string>

#include "ups/protocol/v3/Responser.h"

namespace veltrix::ups::protocol::v3 {

// The reply to query c (0 to 7): four bytes without echo, bit i of byte k set
// when command 32 x c + 8 x k + i is supported. Parse adds them to the
// support set it keeps (one responser gathers all eight).
//
// Plain object; one exchange at a time.
class SupportListResponser final : public Responser {
 public:
  // The query whose reply comes next (0 to 7).
  void SetQuery(int query) { query_ = query; }
  bool Parse(const std::string& payload) override;
  bool Supports(int command) const { return command >= 0 && command < 256 && set_.test(static_cast<std::size_t>(command)); }
  const std::bitset<256>& GetSet() const { return set_; }
  void Clear() { set_.reset(); }

 private:
  int query_ = 0;
  std::bitset<256> set_;
};

}  // namespace veltrix::ups::protocol::v3
