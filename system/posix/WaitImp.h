#pragma once

#include <vector>

#include "system/Wait.h"

namespace veltrix::system::posix {

// poll(2) over the descriptors of the waited objects. Not thread-safe.
class WaitImp final : public Wait {
 public:
  int WaitAny(int milliseconds) override;
  int WaitAll(int milliseconds) override;
  bool Add(Waitable* waitable) override;
  bool Remove(Waitable* waitable) override;
  Waitable* At(int index) const override;

 private:
  std::vector<Waitable*> objects_;
};

}  // namespace veltrix::system::posix
