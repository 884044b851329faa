/*
 * Makes the noise a garbage face answers with: two generated bytes per byte heard, from a state
 * carried across calls, or nothing when the face is silent.
 */
#include "upssim/FaultyFace.h"

namespace veltrix::upssim {

std::string FaultyFace::Receive(const std::string& bytes) {
  if (!garbage_) return {};
  static constexpr char kFraming[] = {'\r', '(', '#', '\x40', '\xC0', '\x80', ' ', '.'};
  std::string noise;
  for (std::size_t i = 0; i < bytes.size() * 2; ++i) {
    // xorshift32: the same noise on every run.
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    const std::uint32_t r = state_;
    // When bits 8 and 9 of r are both clear, a framing byte is chosen; otherwise r's low byte is
    // used.
    noise.push_back((r & 0x300) == 0 ? kFraming[r % sizeof kFraming] : static_cast<char>(r & 0xFF));
  }
  return noise;
}

}  // namespace veltrix::upssim
