/*
 * Decodes one four-byte support reply into the 256-bit set, rewriting only the 32 bits of the
 * current query and leaving other queries' bits as they are.
 */
#include "ups/protocol/v3/SupportListResponser.h"

#include <cstdint>

namespace veltrix::ups::protocol::v3 {

bool SupportListResponser::Parse(const std::string& payload) {
  // A wrong length or query changes nothing.
  if (payload.size() != 4 || query_ < 0 || query_ > 7) return false;
  for (std::size_t k = 0; k < 4; ++k) {
    const auto byte = static_cast<std::uint8_t>(payload[k]);
    for (int i = 0; i < 8; ++i) {
      const std::size_t command = static_cast<std::size_t>(32 * query_) + 8 * k + static_cast<std::size_t>(i);
      set_.set(command, ((byte >> i) & 1) != 0);
    }
  }
  return true;
}

}  // namespace veltrix::ups::protocol::v3
