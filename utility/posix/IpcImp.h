#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "system/ThreadAdaptor.h"
#include "utility/Ipc.h"
#include "utility/IpcUser.h"

namespace veltrix::utility::posix {

// Unix datagram sockets in the abstract namespace: the service binds
// IpcNames::Server(), each client IpcNames::Client(its pid). A receiver
// thread hands every accepted message to the owner's OnIpcReceive.
//
// The kernel reports each sender's credentials, and a message is accepted
// only when they agree with what it claims: at the service, the prefix must
// be the sender's own process id; at a client, the prefix must be this
// process's id and the sender must be root or this process's user.
// Messages longer than Ipc::kMaxMessage are dropped. Thread-safe.
class IpcImp final : public Ipc, private system::ThreadAdaptor {
 public:
  // Binds the name at once. When it is taken (a second service) or cannot be
  // bound, IsReady() is false and nothing is received.
  IpcImp(IpcUser* owner, bool server_role);
  ~IpcImp() override;

  bool IsReady() const { return socket_ >= 0; }
  bool SendToPeer(const std::string& text) override;
  bool Send(const std::string& text, const Target& target) override;

  // Splits a datagram into the client id and the text; empty when it has no
  // colon or its prefix is not a non-zero decimal number.
  static std::optional<std::pair<std::uint32_t, std::string>> Parse(std::string_view datagram);
  // Whether a socket is bound to `name` (an instance is listening there).
  static bool IsBound(const std::string& name);
  // The process that holds a socket bound to `name`, or 0 when none can be
  // seen (only processes that this user may inspect are searched).
  static int FindOwner(const std::string& name);
  // Asks a process to end (SIGTERM); false when it may not be signalled.
  static bool SignalProcess(int pid);

 private:
  int Run() override;
  void Accept(std::string_view datagram, bool has_credentials, pid_t sender_pid, uid_t sender_uid);

  IpcUser* owner_;
  const bool server_role_;
  const std::uint32_t own_pid_;
  const uid_t own_uid_;
  int socket_ = -1;
  int stop_fd_ = -1;
  std::atomic<bool> stop_{false};
  bool started_ = false;
};

}  // namespace veltrix::utility::posix
