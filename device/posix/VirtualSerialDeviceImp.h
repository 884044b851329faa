#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "device/DeviceBase.h"
#include "system/Mutex.h"

namespace veltrix::device::posix {

// A virtual serial port (kind 3): a "<name>.tty" socket in the
// virtual-devices folder that speaks VirtualSerialProtocol. The first Open
// connects and takes the port's greeting; a port that another host holds
// answers busy, and Open fails, as a tty opened exclusively elsewhere does.
// Later Opens share the connection; the last Close lets it go.
//
// Threads: Open, Close and GetDescriptor from one thread at a time; the
// rest thread-safe.
class VirtualSerialDeviceImp final : public DeviceBase<> {
 public:
  // `name` is the port's name ("ups.tty"); an empty name takes the path.
  VirtualSerialDeviceImp(std::string path, std::string name);
  ~VirtualSerialDeviceImp() override;

  bool Open(int access, bool exclusive) override;
  void Close() override;
  DeviceKind GetKind() const override { return DeviceKind::kSerialPort; }
  bool IsOpen() const override;
  std::string GetName() const override { return name_; }
  std::string GetPath() const override { return path_; }

  // The connected socket; -1 while closed. Owned by the device.
  int GetDescriptor() const;
  // The input lines the greeting reported.
  std::uint16_t GetGreetingLines() const;

  // Whether `path` names a virtual serial port (by its suffix).
  static bool IsVirtualPortPath(const std::string& path);

 private:
  void CloseDescriptor();

  const std::string path_;
  const std::string name_;
  std::unique_ptr<system::Mutex> mutex_;
  int fd_ = -1;                     // under mutex_
  int opens_ = 0;                   // under mutex_
  bool exclusive_ = false;          // under mutex_
  std::uint16_t greeting_lines_ = 0;  // under mutex_
};

}  // namespace veltrix::device::posix
