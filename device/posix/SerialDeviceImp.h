#pragma once

#include <memory>
#include <string>

#include "device/DeviceBase.h"
#include "system/Mutex.h"

namespace veltrix::device::posix {

// A serial port (kind 3). Open opens the tty for reading and writing,
// non-blocking, and sets it raw at 1200 baud, 8 data bits, no parity, one
// stop bit, with reads that return at once (VMIN 0, VTIME 0): readers poll
// the descriptor, up to kReadWaitMs for the first byte. The protocol layers
// change the speed afterwards. The first Open takes TIOCEXCL and a
// non-blocking flock, so another program (or another device object) cannot
// open the port, and a port another program holds does not open here. Later
// Opens of this object share the descriptor unless either is exclusive.
//
// Threads: Open, Close and GetDescriptor from one thread at a time; the
// rest thread-safe.
class SerialDeviceImp final : public DeviceBase<> {
 public:
  static constexpr int kBaudRate = 1200;
  // How long a reader waits for the first byte of a reply.
  static constexpr int kReadWaitMs = 150;

  // `name` is the port's name ("ttyUSB0"); an empty name takes the path.
  SerialDeviceImp(std::string path, std::string name);
  ~SerialDeviceImp() override;

  bool Open(int access, bool exclusive) override;
  void Close() override;
  DeviceKind GetKind() const override { return DeviceKind::kSerialPort; }
  bool IsOpen() const override;
  std::string GetName() const override { return name_; }
  std::string GetPath() const override { return path_; }

  // The open tty; -1 while closed. Owned by the device.
  int GetDescriptor() const;

 private:
  void CloseDescriptor();

  const std::string path_;
  const std::string name_;
  std::unique_ptr<system::Mutex> mutex_;
  int fd_ = -1;            // under mutex_
  int opens_ = 0;          // under mutex_
  bool exclusive_ = false;  // under mutex_
};

}  // namespace veltrix::device::posix
