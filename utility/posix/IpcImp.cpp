#include "utility/posix/IpcImp.h"

#include <sys/un.h>

#include <cstddef>
#include <csignal>
#include <cstring>

#include "system/posix/Syscall.h"
#include "utility/IpcNames.h"
#include "utility/ProcessIdTarget.h"

namespace veltrix::utility::posix {

namespace sys = system::posix::sys;

namespace {

struct AbstractAddress {
  sockaddr_un address{};
  socklen_t length = 0;

  explicit AbstractAddress(const std::string& name) {
    address.sun_family = AF_UNIX;
    std::size_t size = std::min(name.size(), sizeof(address.sun_path) - 1);
    std::memcpy(address.sun_path + 1, name.data(), size);  // sun_path[0] == 0: abstract
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + size);
  }
  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&address); }
};

}  // namespace

IpcImp::IpcImp(IpcUser* owner, bool server_role) : IpcImp(owner, server_role, Receiving::kOwnThread) {}

IpcImp::IpcImp(IpcUser* owner, bool server_role, Receiving receiving)
    : owner_(owner),
      server_role_(server_role),
      own_pid_(static_cast<std::uint32_t>(sys::GetProcessId())),
      own_uid_(sys::GetEffectiveUserId()),
      receiving_(receiving),
      // One byte more than the largest message, so that a longer one shows.
      buffer_((server_role ? kMaxMessage : kMaxReply) + 1) {
  auto sock = sys::Socket(AF_UNIX, SOCK_DGRAM, 0);
  if (!sock.ok()) return;
  // Credentials must be asked for before binding: a datagram queued earlier
  // would arrive without them.
  AbstractAddress address(server_role_ ? IpcNames::Server() : IpcNames::Client(own_pid_));
  if (!sys::SetSocketOption(sock.value, SOL_SOCKET, SO_PASSCRED, 1).ok() ||
      !sys::Bind(sock.value, address.get(), address.length).ok()) {
    sys::Close(sock.value);
    return;
  }
  auto stop = sys::EventFd(0);
  if (!stop.ok()) {
    sys::Close(sock.value);
    return;
  }
  socket_ = sock.value;
  stop_fd_ = stop.value;
  if (receiving_ == Receiving::kOwnThread) started_ = StartThread();
}

IpcImp::~IpcImp() {
  stop_ = true;
  if (stop_fd_ >= 0) sys::EventFdSignal(stop_fd_);
  if (started_) GetThread().Wait(-1);
  if (socket_ >= 0) sys::Close(socket_);
  if (stop_fd_ >= 0) sys::Close(stop_fd_);
}

bool IpcImp::SendToPeer(const std::string& text) { return Send(text, ProcessIdTarget(own_pid_)); }

bool IpcImp::Send(const std::string& text, const Target& target) {
  if (owner_ != nullptr) owner_->OnIpcSend(text, target);
  if (socket_ < 0) return false;
  const auto* client = dynamic_cast<const ProcessIdTarget*>(&target);
  if (client == nullptr) return false;
  std::string message = std::to_string(client->GetProcessId()) + ":" + text;
  if (message.size() > (server_role_ ? kMaxReply : kMaxMessage)) return false;
  AbstractAddress address(server_role_ ? IpcNames::Client(client->GetProcessId()) : IpcNames::Server());
  // Never blocks: a missing peer or a full peer queue fails at once.
  auto sent = sys::SendTo(socket_, message.data(), message.size(), MSG_DONTWAIT, address.get(), address.length);
  return sent.ok() && static_cast<std::size_t>(sent.value) == message.size();
}

// static
std::optional<std::pair<std::uint32_t, std::string>> IpcImp::Parse(std::string_view datagram) {
  std::size_t colon = datagram.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon > 10) return std::nullopt;
  std::uint64_t id = 0;
  for (char c : datagram.substr(0, colon)) {
    if (c < '0' || c > '9') return std::nullopt;
    id = id * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (id == 0 || id > 0xFFFFFFFFull) return std::nullopt;
  return std::make_pair(static_cast<std::uint32_t>(id), std::string(datagram.substr(colon + 1)));
}

// static
bool IpcImp::IsBound(const std::string& name) {
  auto sock = sys::Socket(AF_UNIX, SOCK_DGRAM, 0);
  if (!sock.ok()) return false;
  AbstractAddress address(name);
  bool bound = sys::Connect(sock.value, address.get(), address.length).ok();
  sys::Close(sock.value);
  return bound;
}

// static
int IpcImp::FindOwner(const std::string& name) {
  // /proc/net/unix lists each socket's inode and address, an abstract one
  // as "@name"; the owner is the process with a descriptor on that inode.
  auto table = sys::ReadFile("/proc/net/unix");
  if (!table.ok()) return 0;
  std::string inode;
  const std::string wanted = "@" + name;
  std::size_t start = 0;
  while (start < table.value.size()) {
    std::size_t end = table.value.find('\n', start);
    if (end == std::string::npos) end = table.value.size();
    std::string_view line(table.value.data() + start, end - start);
    start = end + 1;
    // Num RefCount Protocol Flags Type St Inode Path
    std::size_t field = 0, pos = 0;
    std::string_view fields[8];
    while (pos < line.size() && field < 8) {
      while (pos < line.size() && line[pos] == ' ') ++pos;
      std::size_t begin = pos;
      while (pos < line.size() && (line[pos] != ' ' || field == 7)) ++pos;
      if (begin < pos) fields[field++] = line.substr(begin, pos - begin);
    }
    if (field == 8 && fields[7] == wanted) {
      inode = std::string(fields[6]);
      break;
    }
  }
  if (inode.empty()) return 0;
  const std::string link = "socket:[" + inode + "]";
  auto processes = sys::ListDirectory("/proc");
  if (!processes.ok()) return 0;
  for (const std::string& entry : processes.value) {
    if (entry.empty() || entry.find_first_not_of("0123456789") != std::string::npos) continue;
    auto fds = sys::ListDirectory("/proc/" + entry + "/fd");
    if (!fds.ok()) continue;
    for (const std::string& fd : fds.value) {
      auto target = sys::ReadLink("/proc/" + entry + "/fd/" + fd);
      if (target.ok() && target.value == link) return std::stoi(entry);
    }
  }
  return 0;
}

// static
bool IpcImp::SignalProcess(int pid) { return pid > 0 && sys::Kill(pid, SIGTERM).ok(); }

void IpcImp::Accept(std::string_view datagram, bool has_credentials, pid_t sender_pid, uid_t sender_uid) {
  auto parsed = Parse(datagram);
  if (!parsed || !has_credentials || sender_pid == 0) return;
  if (server_role_) {
    // A client may speak only in its own name.
    if (parsed->first != static_cast<std::uint32_t>(sender_pid)) return;
  } else {
    // Replies name this client and come from the service, which runs as
    // root or as this user.
    if (parsed->first != own_pid_ || (sender_uid != 0 && sender_uid != own_uid_)) return;
  }
  if (owner_ != nullptr) owner_->OnIpcReceive(parsed->second, ProcessIdTarget(parsed->first));
}

int IpcImp::Run() {
  pollfd fds[2] = {{socket_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
  while (!stop_) {
    auto polled = sys::Poll(fds, 2, -1);
    if (!polled.ok()) return -1;
    if (fds[1].revents & POLLIN) break;
    if (!(fds[0].revents & POLLIN)) continue;
    ReceiveOne();
  }
  return 0;
}

bool IpcImp::ReceiveOne() {
  if (socket_ < 0) return false;
  char* buffer = buffer_.data();
  const std::size_t limit = buffer_.size() - 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
  iovec vector{buffer, buffer_.size()};
  msghdr message{};
  message.msg_iov = &vector;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  // MSG_TRUNC makes the result the datagram's real length, so an oversized
  // one is recognised (and dropped) instead of being cut.
  auto received = sys::ReceiveMessage(socket_, &message, MSG_DONTWAIT | MSG_TRUNC);
  if (!received.ok()) return false;
  if (static_cast<std::size_t>(received.value) > limit) return true;
  bool has_credentials = false;
  ucred credentials{};
  for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS &&
        c->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
      std::memcpy(&credentials, CMSG_DATA(c), sizeof credentials);
      has_credentials = true;
    }
  }
  Accept(std::string_view(buffer, static_cast<std::size_t>(received.value)), has_credentials, credentials.pid,
         credentials.uid);
  return true;
}

}  // namespace veltrix::utility::posix
