/*
 * Builds the Comm for a device and opens it, returning null when no implementation fits or Open
 * fails. A device that makes its own Comm is used before the device kind is looked at. Serial
 * ports pick their implementation by the device's concrete class, and the two bridge kinds map to
 * the two HID tunnel classes.
 */
#include "rs232/CreateComm.h"

#include "device/posix/SerialDeviceImp.h"
#include "rs232/CommDevice.h"
#include "rs232/H2cCommImp.h"
#include "rs232/H2cCommImpEx.h"
#include "device/posix/VirtualSerialDeviceImp.h"
#include "rs232/posix/SerialCommImp.h"
#include "rs232/posix/VirtualSerialCommImp.h"

namespace veltrix::rs232 {
namespace {

// A serial-kind device whose class is neither tty nor virtual port, or whose descriptor is closed,
// yields null.
std::unique_ptr<Comm> MakeSerial(const std::shared_ptr<device::Device>& device) {
  if (auto* tty = dynamic_cast<device::posix::SerialDeviceImp*>(device.get())) {
    const int fd = tty->GetDescriptor();
    if (fd < 0) return nullptr;
    return std::make_unique<posix::SerialCommImp>(device, fd);
  }
  if (auto* port = dynamic_cast<device::posix::VirtualSerialDeviceImp*>(device.get())) {
    const int fd = port->GetDescriptor();
    if (fd < 0) return nullptr;
    return std::make_unique<posix::VirtualSerialCommImp>(device, fd, port->GetGreetingLines());
  }
  return nullptr;
}

}  // namespace

std::unique_ptr<Comm> CreateComm(const std::shared_ptr<device::Device>& device) {
  if (!device) return nullptr;
  std::unique_ptr<Comm> comm;
  // Such a device is opened here and returned before any kind-based choice is made.
  if (auto* own = dynamic_cast<CommDevice*>(device.get())) {
    comm = own->MakeComm();
    if (comm && !comm->Open()) comm.reset();
    return comm;
  }
  switch (device->GetKind()) {
    case device::DeviceKind::kSerialPort:
      comm = MakeSerial(device);
      break;
    case device::DeviceKind::kUsbSerialBridgeOld:
      comm = std::make_unique<H2cCommImp>(device);
      break;
    case device::DeviceKind::kUsbSerialBridge:
      comm = std::make_unique<H2cCommImpEx>(device);
      break;
    default:
      break;
  }
  // A comm that fails to open is destroyed here, so the caller never receives one that is not
  // open.
  if (comm && !comm->Open()) comm.reset();
  return comm;
}

}  // namespace veltrix::rs232
