/*
 * Gives every channel a one-byte ReadUntil and a per-read time limit.
 */
#include "rs232/CommImpBase.h"

namespace veltrix::rs232 {

int CommImpBase::ReadUntil(char* buffer, int capacity, int terminator, int stop_count) {
  std::string terminators;
  if (terminator >= 0) terminators.push_back(static_cast<char>(terminator & 0xFF));
  return Read(buffer, capacity, terminators, stop_count);
}

int CommImpBase::ReadDeadlineMs(int capacity, int baud) const {
  if (baud <= 0) baud = 1200;
  // E.g. capacity 64 at 2400 baud: 1280000/2400 = 533 ms, plus the default 500 ms time-out, is
  // 1033.
  const long long wire = 2LL * (capacity > 0 ? capacity : 0) * 10 * 1000 / baud;
  return read_timeout_ + static_cast<int>(wire);
}

}  // namespace veltrix::rs232
