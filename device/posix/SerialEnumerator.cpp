#include "device/posix/SerialEnumerator.h"

#include <utility>
#include <vector>

#include "device/posix/SysfsNames.h"
#include "system/posix/Syscall.h"

namespace veltrix::device::posix {
namespace sys = system::posix::sys;

SerialEnumerator::SerialEnumerator(std::string sysfs_root, std::string dev_root)
    : sysfs_root_(std::move(sysfs_root)), dev_root_(std::move(dev_root)) {}

bool SerialEnumerator::Enumerate(EnumerateCallback& callback) const {
  const std::string class_folder = sysfs_root_ + "/class/tty/";
  std::vector<std::string> ports;
  if (!SysfsNames::List(class_folder, ports)) return false;
  for (const std::string& port : ports) {
    if (!sys::ReadLink(class_folder + port + "/device").ok()) continue;
    std::string type;
    if (SysfsNames::ReadAttribute(class_folder + port + "/type", type) && type == "0") continue;
    if (!callback.OnDevice(EnumerationRecord{DeviceKind::kSerialPort, port, dev_root_ + "/" + port})) break;
  }
  return true;
}

}  // namespace veltrix::device::posix
