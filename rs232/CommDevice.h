#pragma once

#include <memory>

#include "rs232/Comm.h"

namespace veltrix::rs232 {

// A device that makes its own channel instead of being opened as a port:
// CreateComm asks it first. Test doubles of serial devices implement it
// beside device::Device.
class CommDevice {
 public:
  virtual ~CommDevice() = default;
  virtual std::unique_ptr<Comm> MakeComm() = 0;
};

}  // namespace veltrix::rs232
