#pragma once

#include <cstdint>

namespace veltrix::device {

// The wire protocol of a virtual serial port: a SOCK_SEQPACKET Unix socket
// ("<name>.tty" in the virtual-devices folder) that stands in for an RS-232
// port with its modem-control lines, which a pty cannot carry. One host at a
// time holds the port, as with an exclusively opened tty. Every packet is one
// message: a type byte, then its payload; integers little-endian.
//
// On connecting, the host receives [kLineState][u16 lines] when the port is
// free, or [kBusy] followed by the close of the connection when another host
// holds it.
//
// Host to port:
//   [kData][bytes...]        bytes the host transmits (1 to kMaxData)
//   [kSetLines][u16 lines]   the host's output lines, whole: kDtr, kRts and
//                            kBreak (the break condition on TxD)
//   [kSetBaud][u32 baud]     the line speed; bytes sent at a speed other than
//                            the port's are garbled on a real line, and a
//                            port may ignore them
//   [kGetLines]              answered by [kLineState]
// Port to host:
//   [kData][bytes...]        bytes the port transmits
//   [kLineState][u16 lines]  the port's input lines: kDcd, kDsr, kCts, kRi;
//                            sent on connecting, in answer to kGetLines, and
//                            whenever they change
//
// The line bits are those of rs232::Comm (1 << (pin - 1)). A packet of an
// unknown type is ignored by both sides. Unplugging the port closes the
// connection and removes the socket.
struct VirtualSerialProtocol {
  static constexpr const char* kSocketSuffix = ".tty";

  static constexpr std::uint8_t kData = 'D';
  static constexpr std::uint8_t kSetLines = 'L';
  static constexpr std::uint8_t kSetBaud = 'B';
  static constexpr std::uint8_t kGetLines = 'G';
  static constexpr std::uint8_t kLineState = 'S';
  static constexpr std::uint8_t kBusy = 'X';

  static constexpr std::uint16_t kDcd = 0x001;
  static constexpr std::uint16_t kBreak = 0x004;
  static constexpr std::uint16_t kDtr = 0x008;
  static constexpr std::uint16_t kDsr = 0x020;
  static constexpr std::uint16_t kRts = 0x040;
  static constexpr std::uint16_t kCts = 0x080;
  static constexpr std::uint16_t kRi = 0x100;

  // Most data bytes in one packet.
  static constexpr std::uint32_t kMaxData = 1024;
  static constexpr std::uint32_t kMaxPacket = kMaxData + 1;
  // How long a host waits for the greeting on connecting.
  static constexpr int kGreetingTimeoutMs = 1000;
};

}  // namespace veltrix::device
