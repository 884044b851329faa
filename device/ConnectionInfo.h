#pragma once

#include <cstdint>
#include <string>

namespace veltrix::device {

// What a probe learned about a device. `valid` tells which fields hold
// something, one bit per field (the kBit constants).
struct ConnectionInfo {
  static constexpr std::uint32_t kModelName = 1u << 0;
  static constexpr std::uint32_t kPackedFirmware = 1u << 1;
  static constexpr std::uint32_t kSerialNumber = 1u << 2;
  static constexpr std::uint32_t kCharacterGap = 1u << 3;
  static constexpr std::uint32_t kChannelUserValue = 1u << 5;
  static constexpr std::uint32_t kPortName = 1u << 6;
  static constexpr std::uint32_t kVendorId = 1u << 7;
  static constexpr std::uint32_t kProductId = 1u << 8;
  static constexpr std::uint32_t kVersionNumber = 1u << 9;
  static constexpr std::uint32_t kFirmwareText = 1u << 10;
  static constexpr std::uint32_t kCheckFunction = 1u << 11;

  std::uint32_t valid = 0;
  std::string model_name;
  std::uint32_t packed_firmware = 0;
  std::string serial_number;
  int character_gap = 0;
  int channel_user_value = 0;
  std::string port_name;
  std::uint16_t vendor_id = 0;
  std::uint16_t product_id = 0;
  std::uint16_t version_number = 0;
  std::string firmware_text;
  int check_function = 0;  // 0 CRC-8, 1 XOR
};

}  // namespace veltrix::device
