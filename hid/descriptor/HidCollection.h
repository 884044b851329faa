#pragma once

#include <cstdint>

namespace veltrix::hid {

// One collection of a report descriptor (a link-collection node).
struct HidCollection {
  std::uint16_t usage_page = 0;
  std::uint16_t usage = 0;
  std::uint8_t type = 0;  // 0 physical, 1 application, 2 logical, ...
  int parent = -1;        // index of the enclosing collection; -1 at top level
  int depth = 0;          // 0 for a top-level collection
};

}  // namespace veltrix::hid
