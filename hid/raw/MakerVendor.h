#pragma once

#include <atomic>
#include <cstdint>

namespace veltrix::hid {

// The maker's own USB vendor ID.
inline constexpr std::uint16_t kMakerVendorId = 0x2E6A;

// The vendor ID the program treats as the maker's. It is kMakerVendorId
// unless device.xml overrides it; the device manager calls Set once, while it
// reads its settings and before any device is examined. Header-only so that
// every layer (device discovery, HID operator, HID UPS) can use it without a
// link dependency. Thread-safe.
class MakerVendor {
 public:
  static constexpr std::uint16_t kDefault = kMakerVendorId;

  static std::uint16_t Get() { return value_.load(std::memory_order_relaxed); }
  static void Set(std::uint16_t vendor_id) { value_.store(vendor_id, std::memory_order_relaxed); }

 private:
  static inline std::atomic<std::uint16_t> value_{kDefault};
};

}  // namespace veltrix::hid
