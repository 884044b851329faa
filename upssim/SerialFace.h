#pragma once

#include <string>

namespace veltrix::upssim {

// What a serial UPS does with the bytes a host sends: the virtual serial
// port hands it every byte that arrives at the face's speed while DTR is on,
// and sends back what it answers once the wire time has passed.
//
// One thread (the simulator's).
class SerialFace {
 public:
  virtual ~SerialFace() = default;
  // The line speed at which the UPS understands the host.
  virtual int BaudRate() const = 0;
  // Bytes from the host; the bytes the UPS sends back (empty: none).
  virtual std::string Receive(const std::string& bytes) = 0;
  // Forgets partial input: a new host, DTR dropped, a pause on the line.
  virtual void Reset() = 0;
};

}  // namespace veltrix::upssim
