#include "utility/posix/IpcImp.h"

#include <sys/un.h>

#include <array>
#include <charconv>
#include <cstddef>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "system/posix/Syscall.h"
#include "utility/ClientTarget.h"
#include "utility/IpcNames.h"
#include "utility/ProcessIdTarget.h"

namespace veltrix::utility::posix {

namespace sys = system::posix::sys;

namespace {

// A socket address: a path when the name starts with "/", else an abstract
// name (sun_path[0] == 0); raw bytes as a ClientTarget carries them.
struct SocketAddress {
  sockaddr_un address{};
  socklen_t length = 0;

  static SocketAddress Named(const std::string& name) {
    if (!name.empty() && name[0] == '/') return Raw(name);
    return Raw(std::string(1, '\0') + name);
  }
  // `bytes` is sun_path as received: a path, or 0 and an abstract name.
  static SocketAddress Raw(const std::string& bytes) {
    SocketAddress a;
    a.address.sun_family = AF_UNIX;
    std::size_t size = std::min(bytes.size(), sizeof(a.address.sun_path) - 1);
    std::memcpy(a.address.sun_path, bytes.data(), size);
    a.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + size);
    return a;
  }
  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&address); }
};

// sun_path's bytes of a received address; a path without its terminating
// zero, an abstract name with its leading one. Empty for an unbound sender.
std::string SourceBytes(const sockaddr_un& address, socklen_t length) {
  if (length <= offsetof(sockaddr_un, sun_path)) return std::string();
  std::size_t size = std::min<std::size_t>(length - offsetof(sockaddr_un, sun_path), sizeof address.sun_path);
  std::string bytes(address.sun_path, size);
  if (!bytes.empty() && bytes[0] != '\0') bytes = bytes.substr(0, bytes.find('\0'));
  return bytes;
}

std::string ParentFolder(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

struct IpcImp::Batch {
  explicit Batch(std::size_t message_size) : buffers(message_size * kMaxBatch), size(message_size) {}
  std::vector<char> buffers;
  std::size_t size;
  std::array<mmsghdr, kMaxBatch> headers{};
  std::array<iovec, kMaxBatch> vectors{};
  std::array<sockaddr_un, kMaxBatch> sources{};
  struct Control {
    alignas(cmsghdr) char bytes[CMSG_SPACE(sizeof(ucred))];
  };
  std::array<Control, kMaxBatch> controls{};
};

IpcImp::IpcImp(IpcUser* owner, bool server_role) : IpcImp(owner, server_role, Receiving::kOwnThread) {}

IpcImp::IpcImp(IpcUser* owner, bool server_role, Receiving receiving)
    : IpcImp(owner, server_role, receiving, Access::kPublic) {}

IpcImp::IpcImp(IpcUser* owner, bool server_role, Receiving receiving, Access access)
    : owner_(owner),
      server_role_(server_role),
      own_pid_(static_cast<std::uint32_t>(sys::GetProcessId())),
      own_uid_(sys::GetEffectiveUserId()),
      receiving_(receiving),
      // One byte more than the largest message, so that a longer one shows.
      buffer_((server_role ? kMaxMessage : kMaxReply) + 1),
      access_(access),
      server_path_(server_role && access == Access::kPriority ? IpcNames::PriorityServer() : IpcNames::Server()),
      priority_path_(server_role ? std::string() : IpcNames::PriorityServer()) {
  auto sock = sys::Socket(AF_UNIX, SOCK_DGRAM, 0);
  if (!sock.ok()) return;
  // Credentials must be asked for before binding: a datagram queued earlier
  // would arrive without them.
  bool bound = false;
  if (sys::SetSocketOption(sock.value, SOL_SOCKET, SO_PASSCRED, 1).ok()) {
    if (server_role_) {
      bound = BindServer(sock.value);
    } else {
      // Autobind: the kernel picks an unused abstract address. Nothing can
      // sit on a client's future address, and a reply meant for an earlier
      // process cannot reach this one.
      sockaddr_un any{};
      any.sun_family = AF_UNIX;
      bound = sys::Bind(sock.value, reinterpret_cast<const sockaddr*>(&any), sizeof(sa_family_t)).ok();
    }
  }
  if (!bound) {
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

bool IpcImp::BindServer(int socket) {
  if (server_path_.empty()) {
    problem_ = "AMBERVALE_IPC_NAMESPACE must be a plain name (no \"/\", not \".\" or \"..\")";
    return false;
  }
  const std::string folder = ParentFolder(server_path_);
  // Only a folder made here may be shaped here; any other is taken as it is
  // or not at all.
  auto made = sys::MakeDirectory(folder, 0755);
  if (made.ok()) created_folder_ = true;
  // The folder must be a real folder of this user that nobody else may
  // write to; otherwise another user could replace the socket.
  auto status = sys::LinkStatus(folder);
  if (!status.ok()) {
    problem_ = "cannot use the folder " + folder + ": " + sys::ErrorText(status.error);
    return false;
  }
  if (!S_ISDIR(status.value.st_mode)) {
    problem_ = "the socket folder " + folder + " is not a folder (a link or a file)";
    return false;
  }
  if (status.value.st_uid != own_uid_) {
    problem_ = "the socket folder " + folder + " belongs to user " + std::to_string(status.value.st_uid) +
               ", not to this service's user " + std::to_string(own_uid_);
    return false;
  }
  if ((status.value.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.value.st_mode & 07777));
    problem_ = "the socket folder " + folder + " may be written by other users (mode " + mode +
               "); use a folder that only this service's user may write";
    return false;
  }
  auto existing = sys::LinkStatus(server_path_);
  if (existing.ok()) {
    // Only a socket that nobody answers on (left by a crashed instance) is
    // replaced; a live one means another instance, anything else is not ours
    // to remove.
    if (!S_ISSOCK(existing.value.st_mode)) {
      problem_ = server_path_ + " exists and is not a socket";
      return false;
    }
    if (IsBound(server_path_)) {
      problem_ = "another instance answers on " + server_path_;
      return false;
    }
    if (!sys::Unlink(server_path_).ok()) {
      problem_ = "cannot remove the stale socket " + server_path_;
      return false;
    }
  }
  SocketAddress address = SocketAddress::Named(server_path_);
  auto bound_now = sys::Bind(socket, address.get(), address.length);
  if (!bound_now.ok()) {
    problem_ = "cannot bind " + server_path_ + ": " + sys::ErrorText(bound_now.error);
    return false;
  }
  // Every user may ask on the public socket, only the owner (and root) on
  // the priority one; only the folder's owner may bind or remove.
  auto opened = sys::ChangeMode(server_path_, access_ == Access::kPriority ? 0600 : 0666);
  if (!opened.ok()) {
    problem_ = "cannot open " + server_path_ + " to every user: " + sys::ErrorText(opened.error);
    sys::Unlink(server_path_);
    return false;
  }
  auto bound = sys::LinkStatus(server_path_);
  bound_inode_ = bound.ok() ? bound.value.st_ino : 0;
  return true;
}

IpcImp::~IpcImp() {
  stop_ = true;
  if (stop_fd_ >= 0) sys::EventFdSignal(stop_fd_);
  if (started_) GetThread().Wait(-1);
  if (socket_ >= 0) {
    if (server_role_ && bound_inode_ != 0) {
      auto status = sys::LinkStatus(server_path_);
      if (status.ok() && status.value.st_ino == bound_inode_) sys::Unlink(server_path_);
      if (created_folder_) sys::RemoveDirectory(ParentFolder(server_path_));
    }
    sys::Close(socket_);
  }
  if (stop_fd_ >= 0) sys::Close(stop_fd_);
  if (room_fd_ >= 0) sys::Close(room_fd_);
}

void IpcImp::SetSenderFilter(std::function<bool(uid_t)> admit) {
  std::lock_guard<std::mutex> lock(admit_mutex_);
  admit_ = std::move(admit);
}

bool IpcImp::GiveTo(uid_t uid) {
  if (!server_role_ || access_ != Access::kPriority || socket_ < 0 || bound_inode_ == 0) return false;
  // The folder is the service's own and nobody else may write to it (see
  // BindServer), so the name still is the socket bound here unless the
  // service itself replaced it.
  auto status = sys::LinkStatus(server_path_);
  if (!status.ok() || status.value.st_ino != bound_inode_) return false;
  return sys::ChangeOwner(server_path_, uid).ok();
}

bool IpcImp::SendToPeer(const std::string& text) { return Send(text, ProcessIdTarget(own_pid_)); }

bool IpcImp::SendToPriority(msghdr& message, std::size_t size) {
  if (priority_path_.empty()) return false;
  SocketAddress address = SocketAddress::Named(priority_path_);
  message.msg_name = const_cast<sockaddr*>(address.get());
  message.msg_namelen = address.length;
  // EACCES (not root or its owner), ENOENT or ECONNREFUSED (an older
  // service, or none) and EAGAIN (full) all leave the public socket.
  auto sent = sys::SendMessage(socket_, &message, MSG_DONTWAIT);
  return sent.ok() && static_cast<std::size_t>(sent.value) == size;
}

bool IpcImp::Send(const std::string& text, const Target& target) {
  if (owner_ != nullptr) owner_->OnIpcSend(text, target);
  if (socket_ < 0) return false;
  const auto* client = dynamic_cast<const ProcessIdTarget*>(&target);
  if (client == nullptr) return false;
  // The prefix and the text leave as one datagram from two pieces.
  char prefix[16];
  char* end = std::to_chars(prefix, prefix + sizeof prefix - 1, client->GetProcessId()).ptr;
  *end++ = ':';
  const auto prefix_size = static_cast<std::size_t>(end - prefix);
  const std::size_t size = prefix_size + text.size();
  if (size > (server_role_ ? kMaxReply : kMaxMessage)) return false;
  SocketAddress address;
  // A reply to a client bound to a path goes through this descriptor.
  int pinned = -1;
  if (server_role_) {
    // A reply goes to where its request came from, and only there.
    const auto* source = dynamic_cast<const ClientTarget*>(&target);
    if (source == nullptr) return false;
    pinned = PinReplyPath(*source);
    if (pinned == kRefused) return false;
    address = pinned >= 0 ? SocketAddress::Named("/proc/self/fd/" + std::to_string(pinned))
                          : SocketAddress::Raw(source->GetReplyAddress());
  } else {
    if (server_path_.empty()) return false;
    address = SocketAddress::Named(server_path_);
  }
  iovec pieces[2] = {{prefix, prefix_size}, {const_cast<char*>(text.data()), text.size()}};
  msghdr message{};
  message.msg_name = const_cast<sockaddr*>(address.get());
  message.msg_namelen = address.length;
  message.msg_iov = pieces;
  message.msg_iovlen = 2;
  if (!server_role_) {
    if (SendToPriority(message, size)) return true;
    message.msg_name = const_cast<sockaddr*>(address.get());
    message.msg_namelen = address.length;
  }
  // A missing peer fails at once. A reply never waits: a client that does
  // not read its replies must not hold up the service.
  auto sent = sys::SendMessage(socket_, &message, MSG_DONTWAIT);
  if (pinned >= 0) sys::Close(pinned);
  if (!server_role_ && !sent.ok() && (sent.error == EAGAIN || sent.error == EWOULDBLOCK)) {
    // The service's queue is full (it holds net.unix.max_dgram_qlen
    // requests): wait for room a bounded time, as a blocking send would.
    const std::uint64_t deadline = sys::BootTimeMilliseconds() + kRoomWaitMs;
    while (!sent.ok() && (sent.error == EAGAIN || sent.error == EWOULDBLOCK)) {
      const std::uint64_t now = sys::BootTimeMilliseconds();
      if (now >= deadline || !WaitForRoom(static_cast<int>(deadline - now))) break;
      sent = sys::SendMessage(socket_, &message, MSG_DONTWAIT);
    }
  }
  return sent.ok() && static_cast<std::size_t>(sent.value) == size;
}

// static
int IpcImp::PinReplyPath(const ClientTarget& client) {
  const std::string& bytes = client.GetReplyAddress();
  // An abstract address (autobind) is no file: nothing to write into, and
  // the kernel ties it to the client's socket.
  if (!bytes.empty() && bytes[0] == '\0' && bytes.size() > 1) return kAbstract;
  // Unbound, relative (resolved against this process's folder) or anything
  // else that is no absolute path: no reply.
  if (bytes.empty() || bytes[0] != '/') return kRefused;
  // A path is taken only as it stands now, with no symbolic link anywhere
  // on it, and only when it is a socket of the client's own user; the reply
  // then goes to that very entry through /proc/self/fd, so that nothing
  // swapped in afterwards can redirect it.
  auto opened = sys::OpenPathWithoutLinks(bytes);
  if (!opened.ok()) return kRefused;
  auto status = sys::FileStatus(opened.value);
  if (!status.ok() || !S_ISSOCK(status.value.st_mode) || status.value.st_uid != client.GetUserId()) {
    sys::Close(opened.value);
    return kRefused;
  }
  return opened.value;
}

bool IpcImp::WaitForRoom(int timeout_ms) {
  std::lock_guard<std::mutex> lock(room_mutex_);
  // A datagram socket connected to the service polls writable once the
  // service's queue has room; the sending socket stays unconnected (it
  // takes only replies, checked by their source). Made again when a wait
  // said "room" in vain (a service that has started anew).
  if (room_fd_ >= 0 && room_said_writable_) {
    sys::Close(room_fd_);
    room_fd_ = -1;
  }
  room_said_writable_ = false;
  if (room_fd_ < 0) {
    auto sock = sys::Socket(AF_UNIX, SOCK_DGRAM, 0);
    if (!sock.ok()) return false;
    const SocketAddress address = SocketAddress::Named(server_path_);
    if (!sys::Connect(sock.value, address.get(), address.length).ok()) {
      sys::Close(sock.value);
      return false;
    }
    room_fd_ = sock.value;
  }
  pollfd fd{room_fd_, POLLOUT, 0};
  auto polled = sys::Poll(&fd, 1, timeout_ms);
  if (!polled.ok() || polled.value == 0 || (fd.revents & (POLLERR | POLLHUP)) != 0) return false;
  room_said_writable_ = true;
  return true;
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
  SocketAddress address = SocketAddress::Named(name);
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
  const std::string wanted = !name.empty() && name[0] == '/' ? name : "@" + name;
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

void IpcImp::Accept(std::string_view datagram, bool has_credentials, pid_t sender_pid, uid_t sender_uid,
                    const std::string& source) {
  auto parsed = Parse(datagram);
  if (!parsed || !has_credentials || sender_pid == 0) return;
  if (server_role_) {
    // A client may speak only in its own name.
    if (parsed->first != static_cast<std::uint32_t>(sender_pid)) return;
    {
      std::lock_guard<std::mutex> lock(admit_mutex_);
      if (admit_ && !admit_(sender_uid)) return;
    }
    if (owner_ != nullptr) {
      owner_->OnIpcReceive(parsed->second, ClientTarget(parsed->first, static_cast<std::uint32_t>(sender_uid), source));
    }
    return;
  }
  // Replies name this client and come from the service's socket, which only
  // root or this user can have bound, sent by root or this user.
  if (parsed->first != own_pid_ || source != server_path_ || (sender_uid != 0 && sender_uid != own_uid_)) return;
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
  sockaddr_un source{};
  msghdr message{};
  message.msg_name = &source;
  message.msg_namelen = sizeof source;
  message.msg_iov = &vector;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  // MSG_TRUNC makes the result the datagram's real length, so an oversized
  // one is recognised (and dropped) instead of being cut.
  auto received = sys::ReceiveMessage(socket_, &message, MSG_DONTWAIT | MSG_TRUNC);
  if (!received.ok()) return false;
  if (static_cast<std::size_t>(received.value) > limit) return true;
  AcceptReceived(message, static_cast<std::size_t>(received.value), buffer);
  return true;
}

int IpcImp::ReceiveSome(int most) {
  if (socket_ < 0 || most <= 0) return 0;
  const auto count = static_cast<unsigned>(std::min(most, kMaxBatch));
  if (!batch_) batch_ = std::make_unique<Batch>(buffer_.size());
  Batch& b = *batch_;
  for (unsigned i = 0; i < count; ++i) {
    b.vectors[i] = {b.buffers.data() + i * b.size, b.size};
    msghdr& m = b.headers[i].msg_hdr;
    m = msghdr{};
    m.msg_name = &b.sources[i];
    m.msg_namelen = sizeof b.sources[i];
    m.msg_iov = &b.vectors[i];
    m.msg_iovlen = 1;
    m.msg_control = b.controls[i].bytes;
    m.msg_controllen = sizeof b.controls[i].bytes;
    b.headers[i].msg_len = 0;
  }
  // MSG_TRUNC: each length is the datagram's real one, as in ReceiveOne.
  auto received = sys::ReceiveMessages(socket_, b.headers.data(), count, MSG_DONTWAIT | MSG_TRUNC);
  if (!received.ok() || received.value <= 0) return 0;
  const std::size_t limit = b.size - 1;
  for (int i = 0; i < received.value; ++i) {
    const auto index = static_cast<std::size_t>(i);
    if (b.headers[index].msg_len > limit) continue;
    AcceptReceived(b.headers[index].msg_hdr, b.headers[index].msg_len, b.buffers.data() + index * b.size);
  }
  return received.value;
}

void IpcImp::AcceptReceived(const msghdr& message, std::size_t length, const char* buffer) {
  bool has_credentials = false;
  ucred credentials{};
  for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(const_cast<msghdr*>(&message), c)) {
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS &&
        c->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
      std::memcpy(&credentials, CMSG_DATA(c), sizeof credentials);
      has_credentials = true;
    }
  }
  Accept(std::string_view(buffer, length), has_credentials, credentials.pid, credentials.uid,
         SourceBytes(*static_cast<const sockaddr_un*>(message.msg_name), message.msg_namelen));
}

}  // namespace veltrix::utility::posix
