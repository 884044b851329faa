#include "device/posix/VirtualSerialDeviceImp.h"

#include <poll.h>
#include <sys/socket.h>

#include <utility>

#include "device/VirtualSerialProtocol.h"
#include "system/ScopedLock.h"
#include "system/System.h"
#include "system/posix/Syscall.h"

namespace veltrix::device::posix {
namespace sys = system::posix::sys;
using Protocol = VirtualSerialProtocol;
namespace {

// The port speaks for a UPS and can make this host shut down, so only a
// process of a trusted user may serve it: root, this process's user, or the
// owner of the folder the socket lives in.
bool IsTrustedPeer(int fd, const std::string& path) {
  auto peer = sys::PeerCredentials(fd);
  if (!peer.ok()) return false;
  if (peer.value.uid == 0 || peer.value.uid == sys::GetEffectiveUserId()) return true;
  const std::size_t slash = path.rfind('/');
  auto folder = sys::StatPath(slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash));
  return folder.ok() && folder.value.st_uid == peer.value.uid;
}

}  // namespace

VirtualSerialDeviceImp::VirtualSerialDeviceImp(std::string path, std::string name)
    : path_(std::move(path)),
      name_(name.empty() ? path_ : std::move(name)),
      mutex_(system::System::Instance().CreateMutex()) {}

VirtualSerialDeviceImp::~VirtualSerialDeviceImp() {
  system::ScopedLock lock(*mutex_);
  CloseDescriptor();
}

// static
bool VirtualSerialDeviceImp::IsVirtualPortPath(const std::string& path) {
  const std::string suffix = Protocol::kSocketSuffix;
  return path.size() > suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool VirtualSerialDeviceImp::Open(int access, bool exclusive) {
  if ((access & (kRead | kWrite)) == 0) return false;
  system::ScopedLock lock(*mutex_);
  if (fd_ >= 0) {
    if (exclusive || exclusive_) return false;
    ++opens_;
    RaiseUseCount();
    return true;
  }
  auto connected = sys::ConnectLocal(path_, SOCK_SEQPACKET);
  if (!connected.ok()) return false;
  const int fd = connected.value;
  if (!IsTrustedPeer(fd, path_)) {
    sys::Close(fd);
    return false;
  }

  // The greeting tells a free port from one that another host holds.
  pollfd ready{fd, POLLIN, 0};
  auto waited = sys::Poll(&ready, 1, Protocol::kGreetingTimeoutMs);
  std::uint8_t packet[8];
  auto got = waited.ok() && waited.value == 1 ? sys::Receive(fd, packet, sizeof packet, MSG_DONTWAIT)
                                               : sys::Result<ssize_t>{0, -1};
  if (!got.ok() || got.value != 3 || packet[0] != Protocol::kLineState) {
    sys::Close(fd);
    return false;
  }
  greeting_lines_ = static_cast<std::uint16_t>(packet[1] | (packet[2] << 8));
  fd_ = fd;
  exclusive_ = exclusive;
  opens_ = 1;
  RaiseUseCount();
  return true;
}

void VirtualSerialDeviceImp::Close() {
  system::ScopedLock lock(*mutex_);
  if (opens_ == 0) return;
  if (--opens_ == 0) CloseDescriptor();
  LowerUseCount();
}

bool VirtualSerialDeviceImp::IsOpen() const {
  system::ScopedLock lock(*mutex_);
  return fd_ >= 0;
}

int VirtualSerialDeviceImp::GetDescriptor() const {
  system::ScopedLock lock(*mutex_);
  return fd_;
}

std::uint16_t VirtualSerialDeviceImp::GetGreetingLines() const {
  system::ScopedLock lock(*mutex_);
  return greeting_lines_;
}

void VirtualSerialDeviceImp::CloseDescriptor() {
  if (fd_ < 0) return;
  sys::Close(fd_);
  fd_ = -1;
  exclusive_ = false;
}

}  // namespace veltrix::device::posix
