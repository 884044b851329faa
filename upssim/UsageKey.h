#pragma once

#include <compare>
#include <cstdint>
#include <utility>
#include <vector>

#include "hid/descriptor/ReportType.h"

namespace veltrix::upssim {

// Names one value of a HID device independently of any descriptor layout:
// the report type it travels in, its usage, and the collection path from the
// top-level collection down to the collection that holds it. A value type;
// any thread.
struct UsageKey {
  using CollectionPath = std::vector<std::pair<std::uint16_t, std::uint16_t>>;

  hid::ReportType type = hid::ReportType::kFeature;
  std::uint16_t usage_page = 0;
  std::uint16_t usage = 0;
  CollectionPath path;

  auto operator<=>(const UsageKey&) const = default;
  bool operator==(const UsageKey&) const = default;
};

}  // namespace veltrix::upssim
