#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace veltrix::tools::hidinfo {

// Where hidinfo takes a report descriptor from. Stateless; thread-safe.
class DescriptorSource {
 public:
  // Files larger than this are not report descriptors (the HID limit is
  // 4096 bytes); the cap also keeps a stray character device from being
  // read forever.
  static constexpr std::size_t kMaxFileSize = 1 << 20;

  // A hidraw node's descriptor (asked of the driver), or the raw bytes of
  // any other file. None with the reason in `error`.
  static std::optional<std::vector<std::uint8_t>> ReadDevice(const std::string& path, std::string* error);
  // A descriptor written as hex text (see HexText).
  static std::optional<std::vector<std::uint8_t>> ReadHex(const std::string& path, std::string* error);
};

}  // namespace veltrix::tools::hidinfo
