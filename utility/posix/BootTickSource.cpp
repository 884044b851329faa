/*
 * Reads the boot-time millisecond clock and keeps only its low 32 bits, so readings wrap.
 */
#include "utility/posix/BootTickSource.h"

#include "system/posix/Syscall.h"

namespace veltrix::utility::posix {

std::uint32_t BootTickSource::ReadTicks() {
  return static_cast<std::uint32_t>(system::posix::sys::BootTimeMilliseconds());
}

}  // namespace veltrix::utility::posix
