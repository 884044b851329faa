#include "rs232/CommImpBase.h"

namespace veltrix::rs232 {

int CommImpBase::ReadUntil(char* buffer, int capacity, int terminator, int stop_count) {
  std::string terminators;
  if (terminator >= 0) terminators.push_back(static_cast<char>(terminator & 0xFF));
  return Read(buffer, capacity, terminators, stop_count);
}

}  // namespace veltrix::rs232
