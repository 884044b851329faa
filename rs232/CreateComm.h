#pragma once

#include <memory>

#include "device/Device.h"
#include "rs232/Comm.h"

namespace veltrix::rs232 {

// The channel for a device the examination found: a serial port (a tty or a
// virtual serial port) for kind 3, the older HID bridge for kind 2, the HID
// bridge for kind 1. The device must be open. Null for any other kind, or
// when the channel does not open. The caller owns the channel; it keeps the
// device alive but never closes it.
//
// Threads: any; the channel is then used by one thread at a time.
std::unique_ptr<Comm> CreateComm(const std::shared_ptr<device::Device>& device);

}  // namespace veltrix::rs232
