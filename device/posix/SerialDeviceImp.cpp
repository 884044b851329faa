#include "device/posix/SerialDeviceImp.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <utility>

#include "system/ScopedLock.h"
#include "system/System.h"
#include "system/posix/Syscall.h"

namespace veltrix::device::posix {
namespace sys = system::posix::sys;
namespace {

// Raw 8N1 at 1200 baud, receiver on, modem control lines ignored, reads
// that never wait inside the kernel. True once the line reads back so:
// tcsetattr succeeds when any part of the request was applied.
bool SetLine(int fd) {
  termios line{};
  if (!sys::TcGetAttr(fd, line).ok()) return false;
  cfmakeraw(&line);
  line.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  line.c_cflag = (line.c_cflag & ~(CSIZE | PARENB | CSTOPB | CRTSCTS)) | CS8 | CLOCAL | CREAD;
  line.c_cc[VMIN] = 0;
  line.c_cc[VTIME] = 0;
  cfsetispeed(&line, B1200);
  cfsetospeed(&line, B1200);
  if (!sys::TcSetAttr(fd, TCSANOW, line).ok()) return false;

  termios check{};
  if (!sys::TcGetAttr(fd, check).ok()) return false;
  if ((check.c_cflag & CSIZE) != CS8 || (check.c_cflag & (PARENB | CSTOPB)) != 0) return false;
  if ((check.c_iflag & (IXON | IXOFF | IXANY)) != 0) return false;
  if (cfgetispeed(&check) != B1200 || cfgetospeed(&check) != B1200) return false;
  sys::TcFlush(fd, TCIOFLUSH);
  return true;
}

}  // namespace

SerialDeviceImp::SerialDeviceImp(std::string path, std::string name, std::string lock_folder,
                                 std::string proc_root)
    : path_(std::move(path)),
      name_(name.empty() ? path_ : std::move(name)),
      mutex_(system::System::Instance().CreateMutex()),
      proc_root_(std::move(proc_root)),
      lock_(std::move(lock_folder), path_) {}

SerialDeviceImp::~SerialDeviceImp() {
  system::ScopedLock lock(*mutex_);
  CloseDescriptor();
}

bool SerialDeviceImp::Open(int access, bool exclusive) {
  if ((access & (kRead | kWrite)) == 0) return false;
  system::ScopedLock lock(*mutex_);
  if (fd_ >= 0) {
    if (exclusive || exclusive_) return false;
    ++opens_;
    RaiseUseCount();
    return true;
  }

  // A port is never shared with another program, whichever way this process
  // shares it: a port that another program holds is skipped, not stolen.
  // The checks come before the open, which may already change the lines.
  if (!lock_.Acquire()) return false;
  if (PortLock::HeldByOtherProcess(proc_root_, path_)) {
    lock_.Release();
    return false;
  }
  auto opened = sys::Open(path_, O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (!opened.ok()) {
    lock_.Release();
    return false;
  }
  fd_ = opened.value;
  exclusive_ = exclusive;
  // Root opens a tty in exclusive mode all the same: the mode then belongs
  // to another holder and stays set.
  int already_exclusive = 0;
  if (!sys::Ioctl(fd_, TIOCGEXCL, &already_exclusive).ok() || already_exclusive != 0) {
    CloseDescriptor();
    return false;
  }
  // TIOCEXCL keeps other openers of the tty out (root excepted); the flock
  // also stops programs that only honour advisory locks, and root.
  if (!sys::Ioctl(fd_, TIOCEXCL, nullptr).ok()) {
    CloseDescriptor();
    return false;
  }
  owns_exclusive_ = true;
  if (!sys::Flock(fd_, LOCK_EX | LOCK_NB).ok()) {
    CloseDescriptor();
    return false;
  }
  if (!SetLine(fd_)) {
    CloseDescriptor();
    return false;
  }
  opens_ = 1;
  RaiseUseCount();
  return true;
}

void SerialDeviceImp::Close() {
  system::ScopedLock lock(*mutex_);
  if (opens_ == 0) return;
  if (--opens_ == 0) CloseDescriptor();
  LowerUseCount();
}

bool SerialDeviceImp::IsOpen() const {
  system::ScopedLock lock(*mutex_);
  return fd_ >= 0;
}

int SerialDeviceImp::GetDescriptor() const {
  system::ScopedLock lock(*mutex_);
  return fd_;
}

void SerialDeviceImp::CloseDescriptor() {
  if (fd_ < 0) return;
  // The exclusive mode belongs to the tty, not to this descriptor: give it
  // back so that the next opener is not locked out, but only when it was
  // this object's to give.
  if (owns_exclusive_) sys::Ioctl(fd_, TIOCNXCL, nullptr);
  sys::Close(fd_);
  fd_ = -1;
  exclusive_ = false;
  owns_exclusive_ = false;
  lock_.Release();
}

}  // namespace veltrix::device::posix
