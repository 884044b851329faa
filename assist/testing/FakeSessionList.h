#pragma once

#include <vector>

#include "assist/SessionList.h"

namespace veltrix::kelvo::assist::testing {

// A fixed list of session users. Test thread only.
class FakeSessionList final : public SessionList {
 public:
  std::vector<User> Users() override { return users; }
  std::vector<User> users;
};

}  // namespace veltrix::kelvo::assist::testing
