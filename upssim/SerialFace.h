#pragma once

#include <cstdint>
#include <string>

#include "device/VirtualSerialProtocol.h"

namespace veltrix::upssim {

// What a serial UPS does with the bytes a host sends: the virtual serial
// port hands it every byte that arrives at the face's speed while DTR is on,
// and sends back what it answers once the wire time has passed.
//
// One thread (the simulator's).
class SerialFace {
 public:
  virtual ~SerialFace() = default;
  // The line speed at which the UPS understands the host; 0 for a UPS
  // without a data protocol (it hears no bytes).
  virtual int BaudRate() const = 0;
  // Bytes from the host; the bytes the UPS sends back (empty: none).
  virtual std::string Receive(const std::string& bytes) = 0;
  // Forgets partial input: a new host, DTR dropped, a pause on the line.
  virtual void Reset() = 0;
  // The port's input lines (device::VirtualSerialProtocol bits: DCD, DSR,
  // CTS, RI) while the host drives `outputs` (DTR, RTS, break); `now_ms` is
  // a monotonic clock. The port asks again whenever the outputs change and
  // on every turn of its loop, and tells the host when the answer changes.
  // A data UPS shows DSR and CTS whatever the host does.
  virtual std::uint16_t Lines(std::uint16_t /*outputs*/, std::uint64_t /*now_ms*/) {
    return device::VirtualSerialProtocol::kDsr | device::VirtualSerialProtocol::kCts;
  }
};

}  // namespace veltrix::upssim
