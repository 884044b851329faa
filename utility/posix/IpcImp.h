#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "system/ThreadAdaptor.h"
#include "utility/Ipc.h"
#include "utility/IpcUser.h"

namespace veltrix::utility::posix {

// Unix datagram sockets in the abstract namespace: the service binds
// IpcNames::Server(), each client IpcNames::Client(its pid). A receiver
// thread hands every accepted message to the owner's OnIpcReceive; an owner
// that waits on the socket itself (Receiving::kCaller) takes the messages
// with ReceiveOne on its own thread instead, without a handoff.
//
// The kernel reports each sender's credentials, and a message is accepted
// only when they agree with what it claims: at the service, the prefix must
// be the sender's own process id; at a client, the prefix must be this
// process's id and the sender must be root or this process's user.
// Requests longer than Ipc::kMaxMessage and replies longer than
// Ipc::kMaxReply are dropped. Thread-safe.
class IpcImp final : public Ipc, private system::ThreadAdaptor {
 public:
  // Binds the name at once. When it is taken (a second service) or cannot be
  // bound, IsReady() is false and nothing is received.
  IpcImp(IpcUser* owner, bool server_role);
  // Who takes the messages off the socket: a receiver thread of the
  // transport's own, or the owner's thread through ReceiveOne.
  enum class Receiving { kOwnThread, kCaller };
  IpcImp(IpcUser* owner, bool server_role, Receiving receiving);
  ~IpcImp() override;

  bool IsReady() const { return socket_ >= 0; }
  // The socket, readable while a message waits (-1 when not ready); for a
  // kCaller owner, which polls it beside its other descriptors.
  int GetDescriptor() const { return socket_; }
  // kCaller only, from one thread at a time: takes one waiting message
  // without blocking and hands it, when accepted, to OnIpcReceive on the
  // calling thread. False when no message was waiting.
  bool ReceiveOne();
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
  const Receiving receiving_;
  // One message and its credentials; only the receiving thread uses them.
  std::vector<char> buffer_;
  int socket_ = -1;
  int stop_fd_ = -1;
  std::atomic<bool> stop_{false};
  bool started_ = false;
};

}  // namespace veltrix::utility::posix
