#pragma once

#include <cstdint>

namespace veltrix::hid {

// The wire protocol of a virtual HID device: a SOCK_SEQPACKET Unix socket
// (a path, "<name>.hid" in the virtual-devices folder) that stands in for a
// USB HID interface. Every packet is one message; integers little-endian.
//
// A client opens two connections, like the control and interrupt pipes of a
// USB device. Its first packet names the role:
//   [kHelloControl] - requests follow, each answered by exactly one reply;
//   [kHelloInterrupt] - the device then sends every input report it emits as
//                       a packet [kInputReport][report bytes, ID byte first].
// Requests on a control connection:
//   [kGetInfo]                          -> [status][vendor u16][product u16][version u16][product string...]
//   [kGetDescriptor]                    -> [status][descriptor bytes...]
//   [kGetFeature][report id][length u16] -> [status][report bytes, ID byte first]
//   [kSetFeature][report bytes]         -> [status]
//   [kGetInput][report id][length u16]  -> [status][report bytes, ID byte first]
//   [kWriteOutput][report bytes]        -> [status]
//   [kGetString][index u8]              -> [status][UTF-8 text...]
// Status is kOk or kRefused. Unplugging the virtual device closes every
// connection and removes the socket; plugging it in again creates it anew.
struct VirtualDeviceProtocol {
  static constexpr const char* kSocketSuffix = ".hid";
  static constexpr std::uint8_t kHelloControl = 'C';
  static constexpr std::uint8_t kHelloInterrupt = 'I';

  static constexpr std::uint8_t kGetInfo = 1;
  static constexpr std::uint8_t kGetDescriptor = 2;
  static constexpr std::uint8_t kGetFeature = 3;
  static constexpr std::uint8_t kSetFeature = 4;
  static constexpr std::uint8_t kGetInput = 5;
  static constexpr std::uint8_t kWriteOutput = 6;
  static constexpr std::uint8_t kGetString = 7;
  static constexpr std::uint8_t kInputReport = 0x80;

  static constexpr std::uint8_t kOk = 0;
  static constexpr std::uint8_t kRefused = 1;

  // Largest packet either side sends.
  static constexpr std::uint32_t kMaxPacket = 8192;
};

}  // namespace veltrix::hid
