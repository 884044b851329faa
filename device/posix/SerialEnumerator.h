#pragma once

#include <string>
#include <vector>

#include "device/EnumerateCallback.h"

namespace veltrix::device::posix {

// Lists the serial ports under <sysfs>/class/tty that stand for real
// hardware: a port needs a "device" link (which leaves out virtual
// consoles, ptys and the like), and a port with a "type" attribute (serial
// core, ttyS*) needs a type other than 0, which means no UART answered.
// Ports come in natural name order as {kSerialPort, "ttyUSB0",
// "<dev>/ttyUSB0"}, then the extra port paths (device.xml) that exist, named
// by their last component, then the virtual serial ports ("*.tty" sockets)
// of the virtual-devices folder, named by their file name.
//
// Threads: Enumerate may run on several threads at once.
class SerialEnumerator {
 public:
  SerialEnumerator(std::string sysfs_root, std::string dev_root, std::string virtual_folder = {},
                   std::vector<std::string> extra_ports = {});

  // Hands each port to `callback` until it answers false. False when the
  // listing failed (a missing folder lists nothing and does not fail).
  bool Enumerate(EnumerateCallback& callback) const;

 private:
  const std::string sysfs_root_;
  const std::string dev_root_;
  const std::string virtual_folder_;
  const std::vector<std::string> extra_ports_;
};

}  // namespace veltrix::device::posix
