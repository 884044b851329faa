#include "tray/posix/InstanceLock.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "system/posix/Syscall.h"
#include "utility/IpcNames.h"
#include "utility/posix/IpcImp.h"

namespace veltrix::kelvo::tray::posix {

namespace sys = system::posix::sys;
using utility::posix::IpcImp;

std::string InstanceLock::Name() {
  std::string name = "ambervale:" + utility::IpcNames::Folder() + "/kelvouser/" + std::to_string(sys::GetEffectiveUserId());
  const char* session = std::getenv("XDG_SESSION_ID");
  if (session != nullptr && *session != '\0') name += std::string("/") + session;
  return name;
}

InstanceLock::InstanceLock(const std::string& name) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (name.size() + 1 > sizeof(address.sun_path)) return;
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  auto sock = sys::Socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (!sock.ok()) return;
  if (!sys::Bind(sock.value, reinterpret_cast<const sockaddr*>(&address), length).ok()) {
    sys::Close(sock.value);
    return;
  }
  fd_ = sock.value;
}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) sys::Close(fd_);
}

bool InstanceLock::StopHolder(const std::string& name) {
  if (!IpcImp::IsBound(name)) return true;
  int pid = IpcImp::FindOwner(name);
  if (pid <= 0 || !IpcImp::SignalProcess(pid)) return false;
  for (int i = 0; i < 200 && IpcImp::IsBound(name); ++i) sys::SleepFor(25000);
  return !IpcImp::IsBound(name);
}

}  // namespace veltrix::kelvo::tray::posix
