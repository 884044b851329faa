#pragma once

#include "utility/TickSource.h"

namespace veltrix::utility::posix {

// The low 32 bits of a millisecond clock that keeps counting while the
// machine sleeps (CLOCK_BOOTTIME). Thread-safe.
class BootTickSource final : public TickSource {
 public:
  std::uint32_t ReadTicks() override;
};

}  // namespace veltrix::utility::posix
