#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "system/ThreadAdaptor.h"
#include "utility/ClientTarget.h"
#include "utility/Ipc.h"
#include "utility/IpcUser.h"

namespace veltrix::utility::posix {

// Unix datagram sockets. The service binds the filesystem socket
// IpcNames::Server() in a folder that only its own user may write (created
// 0755 when missing, refused when unsafe; the socket itself is writable by everyone, so that any
// user can ask). A second service socket, IpcNames::PriorityServer()
// (Access::kPriority), is writable only by its owner (the service's user, or
// the user it is given to) and root, and takes only the messages of senders
// its filter admits: a flood of other users on the public socket fills only
// that socket's queue. A client sends to the priority socket first and to
// the public one when it may not (or that queue is full). Each client is bound by the kernel to an unique abstract
// address (autobind), and the service replies to the source address of each
// request: to an abstract address as it is, to a path only when it has no
// symbolic link on it and its socket belongs to the sender's user at the
// moment of the reply; a client with any other address gets no reply. A receiver thread hands every accepted message to the owner's
// OnIpcReceive; an owner that waits on the socket itself (Receiving::kCaller)
// takes the messages with ReceiveOne on its own thread instead, without a
// handoff. At the service the target is a ClientTarget carrying the sender's
// confirmed process id, its user and its address.
//
// The kernel reports each sender's credentials, and a message is accepted
// only when they agree with what it claims: at the service, the prefix must
// be the sender's own process id; at a client, the prefix must be this
// process's id, the datagram must come from the service's socket path and
// its sender must be root or this process's user. Requests longer than
// Ipc::kMaxMessage and replies longer than Ipc::kMaxReply are dropped.
// Thread-safe.
class IpcImp final : public Ipc, private system::ThreadAdaptor {
 public:
  // Binds at once. At the service, a socket left by a crashed instance is
  // replaced only when nothing answers on it; when a live instance owns it,
  // the folder is not safe (not a folder, owned by another user, writable by
  // others) or binding fails, IsReady() is false, GetProblem() says why and
  // nothing is received. The service creates the folder (0755) when it is
  // missing and never changes the mode of one it did not create.
  IpcImp(IpcUser* owner, bool server_role);
  // Who takes the messages off the socket: a receiver thread of the
  // transport's own, or the owner's thread through ReceiveOne.
  enum class Receiving { kOwnThread, kCaller };
  IpcImp(IpcUser* owner, bool server_role, Receiving receiving);
  // Which of the service's sockets a service binds; a client ignores it.
  enum class Access { kPublic, kPriority };
  IpcImp(IpcUser* owner, bool server_role, Receiving receiving, Access access);
  ~IpcImp() override;

  // Service, kPriority: the senders whose messages are taken (by the user
  // id the kernel reports); the others' are dropped unread. Null: all.
  void SetSenderFilter(std::function<bool(uid_t)> admit);
  // Service, kPriority: makes `uid` the owner of the socket file, so that
  // this user (and root) may write to it and no one else; false when the
  // socket is not (or no longer) this one's.
  bool GiveTo(uid_t uid);

  bool IsReady() const { return socket_ >= 0; }
  // Why the service's socket could not be bound (empty when it was, or for a
  // client): one line for the user.
  const std::string& GetProblem() const { return problem_; }
  // The socket, readable while a message waits (-1 when not ready); for a
  // kCaller owner, which polls it beside its other descriptors.
  int GetDescriptor() const { return socket_; }
  // kCaller only, from one thread at a time: takes one waiting message
  // without blocking and hands it, when accepted, to OnIpcReceive on the
  // calling thread. False when no message was waiting.
  bool ReceiveOne();
  // kCaller only, as ReceiveOne: takes up to `most` waiting messages (at
  // most kMaxBatch) in one system call and hands the accepted ones to
  // OnIpcReceive in arrival order. The number taken; 0 when none waited.
  static constexpr int kMaxBatch = 16;
  // How long a client's send waits for room in a full service queue.
  static constexpr int kRoomWaitMs = 1000;
  int ReceiveSome(int most);
  bool SendToPeer(const std::string& text) override;
  bool Send(const std::string& text, const Target& target) override;

  // Splits a datagram into the client id and the text; empty when it has no
  // colon or its prefix is not a non-zero decimal number.
  static std::optional<std::pair<std::uint32_t, std::string>> Parse(std::string_view datagram);
  // Whether a socket is bound to `name` (an instance is listening there): a
  // path, or an abstract name when it does not start with "/".
  static bool IsBound(const std::string& name);
  // The process that holds a socket bound to `name` (as for IsBound), or 0
  // when none can be seen (only processes that this user may inspect are
  // searched).
  static int FindOwner(const std::string& name);
  // Asks a process to end (SIGTERM); false when it may not be signalled.
  static bool SignalProcess(int pid);

 private:
  int Run() override;
  void Accept(std::string_view datagram, bool has_credentials, pid_t sender_pid, uid_t sender_uid,
              const std::string& source);
  // Accept for one received message header.
  void AcceptReceived(const msghdr& message, std::size_t length, const char* buffer);
  // The service's side of construction: a safe folder, no live owner, bound.
  bool BindServer(int socket);
  // Where a reply to `client` may go: kAbstract for an abstract address, a
  // descriptor (O_PATH, the caller closes it) pinning the socket file of a
  // client bound to an absolute path that has no symbolic link on it and
  // belongs to the client's user, or kRefused for anything else.
  static constexpr int kAbstract = -1;
  static constexpr int kRefused = -2;
  static int PinReplyPath(const ClientTarget& client);
  // A client's wait, up to `timeout_ms`, for room in the service's queue;
  // false when there is no service or no room came.
  bool WaitForRoom(int timeout_ms);
  // A client's send to the priority socket; false when it may not write to
  // it, there is none, or its queue is full.
  bool SendToPriority(msghdr& message, std::size_t size);

  IpcUser* owner_;
  const bool server_role_;
  const std::uint32_t own_pid_;
  const uid_t own_uid_;
  const Receiving receiving_;
  // One message; only the receiving thread uses it.
  std::vector<char> buffer_;
  // ReceiveSome's room, made on first use; only the receiving thread uses it.
  struct Batch;
  std::unique_ptr<Batch> batch_;
  // The service's socket path, and its inode once bound (removed at the end
  // only while it is still this one).
  const Access access_;
  const std::string server_path_;
  // A client's first choice: the priority socket.
  const std::string priority_path_;
  std::mutex admit_mutex_;
  std::function<bool(uid_t)> admit_;  // under admit_mutex_
  ino_t bound_inode_ = 0;
  bool created_folder_ = false;
  std::string problem_;
  int socket_ = -1;
  int stop_fd_ = -1;
  // WaitForRoom's socket, connected to the service; made on first need.
  std::mutex room_mutex_;
  int room_fd_ = -1;
  bool room_said_writable_ = false;
  std::atomic<bool> stop_{false};
  bool started_ = false;
};

}  // namespace veltrix::utility::posix
