#pragma once

#include <memory>
#include <string>

#include "device/DeviceBase.h"
#include "device/posix/PortLock.h"
#include "system/Mutex.h"

namespace veltrix::device::posix {

// A serial port (kind 3). Open opens the tty for reading and writing,
// non-blocking, and sets it raw at 1200 baud, 8 data bits, no parity, one
// stop bit, with reads that return at once (VMIN 0, VTIME 0): readers poll
// the descriptor, up to kReadWaitMs for the first byte. The protocol layers
// change the speed afterwards; software flow control is off (IXON, IXOFF,
// IXANY), so that no byte of a binary reply is taken as XON or XOFF.
//
// A port another program holds is skipped, never taken: the first Open
// fails when the port's lock file (PortLock) names another running process,
// when another process has the node open, or when the tty is already in
// exclusive mode; all three hold even for root, which TIOCEXCL alone does
// not keep out. Then it writes the lock file, sets TIOCEXCL and takes a
// non-blocking flock, so another program (or another device object) cannot
// open the port. Close clears the exclusive mode only when this object set
// it. Later Opens of this object share the descriptor unless either is
// exclusive.
//
// Threads: Open, Close and GetDescriptor from one thread at a time; the
// rest thread-safe.
class SerialDeviceImp final : public DeviceBase<> {
 public:
  static constexpr int kBaudRate = 1200;
  // How long a reader waits for the first byte of a reply.
  static constexpr int kReadWaitMs = 150;

  // `name` is the port's name ("ttyUSB0"); an empty name takes the path.
  // Lock files go to `lock_folder`; `proc_root` is where the other
  // processes' descriptors are listed.
  SerialDeviceImp(std::string path, std::string name, std::string lock_folder = PortLock::FolderFromEnvironment(),
                  std::string proc_root = "/proc");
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
  const std::string proc_root_;
  PortLock lock_;          // under mutex_
  int fd_ = -1;            // under mutex_
  bool owns_exclusive_ = false;  // under mutex_: this object set TIOCEXCL
  int opens_ = 0;          // under mutex_
  bool exclusive_ = false;  // under mutex_
};

}  // namespace veltrix::device::posix
