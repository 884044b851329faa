#include "device/posix/SerialEnumerator.h"

#include <sys/stat.h>

#include <utility>
#include <vector>

#include "device/posix/SysfsNames.h"
#include "device/posix/VirtualSerialDeviceImp.h"
#include "system/posix/Syscall.h"

namespace veltrix::device::posix {
namespace sys = system::posix::sys;

SerialEnumerator::SerialEnumerator(std::string sysfs_root, std::string dev_root, std::string virtual_folder,
                                   std::vector<std::string> extra_ports)
    : sysfs_root_(std::move(sysfs_root)),
      dev_root_(std::move(dev_root)),
      virtual_folder_(std::move(virtual_folder)),
      extra_ports_(std::move(extra_ports)) {}

bool SerialEnumerator::Enumerate(EnumerateCallback& callback) const {
  const std::string class_folder = sysfs_root_ + "/class/tty/";
  std::vector<std::string> ports;
  if (!SysfsNames::List(class_folder, ports)) return false;
  for (const std::string& port : ports) {
    if (!sys::ReadLink(class_folder + port + "/device").ok()) continue;
    std::string type;
    if (SysfsNames::ReadAttribute(class_folder + port + "/type", type) && type == "0") continue;
    if (!callback.OnDevice(EnumerationRecord{DeviceKind::kSerialPort, port, dev_root_ + "/" + port})) return true;
  }
  for (const std::string& path : extra_ports_) {
    auto status = sys::StatPath(path);
    if (!status.ok() || !S_ISCHR(status.value.st_mode)) continue;
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (!callback.OnDevice(EnumerationRecord{DeviceKind::kSerialPort, name, path})) return true;
  }
  if (virtual_folder_.empty()) return true;
  std::vector<std::string> entries;
  if (!SysfsNames::List(virtual_folder_, entries)) return false;
  for (const std::string& entry : entries) {
    const std::string path = virtual_folder_ + "/" + entry;
    if (!VirtualSerialDeviceImp::IsVirtualPortPath(path)) continue;
    auto status = sys::StatPath(path);
    if (!status.ok() || !S_ISSOCK(status.value.st_mode)) continue;
    if (!callback.OnDevice(EnumerationRecord{DeviceKind::kSerialPort, entry, path})) return true;
  }
  return true;
}

}  // namespace veltrix::device::posix
