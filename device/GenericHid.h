#pragma once

#include <atomic>

namespace veltrix::device {

// Whether HID interfaces of other makers that describe themselves as a UPS
// (a top-level UPS or PowerSupply collection) are listed as generic HID
// Power Devices (kind 5). On unless device.xml says "generic_hid": "no"; the
// device manager sets it while it reads its settings, before any
// enumeration. Header-only; thread-safe.
class GenericHid {
 public:
  static bool IsEnabled() { return enabled_.load(std::memory_order_relaxed); }
  static void SetEnabled(bool enabled) { enabled_.store(enabled, std::memory_order_relaxed); }

 private:
  static inline std::atomic<bool> enabled_{true};
};

}  // namespace veltrix::device
