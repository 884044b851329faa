/*
 * Runs a line-based TCP server on one background thread. Start binds every numeric listen address,
 * then an epoll loop accepts clients, splits their input into newline-ended lines, hands each line
 * to the connection's session, and sends back the answers. Each connection keeps a partial input
 * line, pending output, and its current epoll interest; Watch keeps that interest in step with the
 * output. Publish replaces the shared snapshot under a mutex while the loop reads it. Stop signals
 * an eventfd the loop waits on, joins the thread, then closes every descriptor.
 */
#include "nut/NutServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>

#include <cstring>

#include "system/posix/Syscall.h"

namespace veltrix::nut {

namespace sys = system::posix::sys;

namespace {

constexpr int kBacklog = SOMAXCONN;
// How long accepting pauses when the process is out of descriptors.
constexpr int kPauseMs = 200;

}  // namespace

// Starts with an empty snapshot, so Snapshot returns a snapshot even before the first Publish.
NutServer::NutServer(Options options)
    : options_(std::move(options)), snapshot_(std::make_shared<const NutSnapshot>()) {}

NutServer::~NutServer() { Stop(); }

// static
bool NutServer::ParseAddress(const std::string& text, sockaddr_storage& address, socklen_t& length) {
  std::memset(&address, 0, sizeof address);
  const auto colon = text.rfind(':');
  if (colon == std::string::npos || colon + 1 >= text.size() || text.size() - colon > 6) return false;
  long port = 0;
  for (std::size_t i = colon + 1; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    port = port * 10 + (text[i] - '0');
  }
  if (port > 65535) return false;
  std::string host = text.substr(0, colon);
  // A bracketed host is IPv6, so "[::1]:3493" parses "::1". Anything else must be a dotted IPv4
  // address; names are never resolved.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<std::uint16_t>(port));
    length = sizeof *v6;
    return inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &v6->sin6_addr) == 1;
  }
  auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
  v4->sin_family = AF_INET;
  v4->sin_port = htons(static_cast<std::uint16_t>(port));
  length = sizeof *v4;
  return inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1;
}

bool NutServer::Start(std::string* problem) {
  // Every failure goes through Stop, so listeners opened before the failure are closed again.
  auto fail = [&](const std::string& why) {
    if (problem != nullptr) *problem = why;
    Stop();
    return false;
  };
  // Many secondaries and monitors may stay connected at once.
  sys::RaiseDescriptorLimit(static_cast<long>(kMaxConnections) + 256);
  for (const std::string& text : options_.listen) {
    sockaddr_storage address{};
    socklen_t length = 0;
    if (!ParseAddress(text, address, length)) return fail("not a numeric address and port: " + text);
    const auto made = sys::Socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (!made.ok()) return fail(text + ": " + sys::ErrorText(made.error));
    listeners_.push_back(made.value);
    // SO_REUSEADDR lets a restart bind while old connections linger. IPV6_V6ONLY keeps an IPv6
    // listener from also taking IPv4, so both families can use the same port.
    sys::SetSocketOption(made.value, SOL_SOCKET, SO_REUSEADDR, 1);
    if (address.ss_family == AF_INET6) sys::SetSocketOption(made.value, IPPROTO_IPV6, IPV6_V6ONLY, 1);
    auto bound = sys::Bind(made.value, reinterpret_cast<sockaddr*>(&address), length);
    if (bound.ok()) bound = sys::Listen(made.value, kBacklog);
    if (!bound.ok()) return fail(text + ": " + sys::ErrorText(bound.error));
    const auto port = sys::SocketPort(made.value);
    // Records the port actually bound, which matters when the address asked for port 0. The value
    // is 0 if it cannot be read, and entries follow the order of options_.listen.
    ports_.push_back(port.ok() ? port.value : 0);
  }
  const auto epoll = sys::EpollCreate();
  const auto stop = sys::EventFd(0);
  if (!epoll.ok() || !stop.ok()) return fail("cannot make the network loop");
  epoll_ = epoll.value;
  stop_ = stop.value;
  // The stop eventfd shares the loop's epoll set, so Run ends as soon as Stop signals it.
  sys::EpollControl(epoll_, EPOLL_CTL_ADD, stop_, EPOLLIN);
  for (int listener : listeners_) sys::EpollControl(epoll_, EPOLL_CTL_ADD, listener, EPOLLIN);
  thread_ = std::thread([this] { Run(); });
  return true;
}

void NutServer::Stop() {
  // The thread is joined before its descriptors are closed. A second call finds nothing to join,
  // no connections or listeners, and both descriptors at -1.
  if (thread_.joinable()) {
    sys::EventFdSignal(stop_);
    thread_.join();
  }
  for (auto& [fd, connection] : connections_) sys::Close(fd);
  connections_.clear();
  for (int listener : listeners_) sys::Close(listener);
  listeners_.clear();
  if (epoll_ >= 0) sys::Close(epoll_);
  if (stop_ >= 0) sys::Close(stop_);
  epoll_ = stop_ = -1;
}

void NutServer::Publish(std::shared_ptr<const NutSnapshot> snapshot) {
  std::lock_guard<std::mutex> lock(snapshot_mutex_);
  snapshot_ = std::move(snapshot);
}

std::vector<int> NutServer::BoundPorts() const { return ports_; }

std::shared_ptr<const NutSnapshot> NutServer::Snapshot() const {
  std::lock_guard<std::mutex> lock(snapshot_mutex_);
  return snapshot_;
}

bool NutServer::CheckUser(std::string_view name, std::string_view password) const {
  return options_.users.Check(name, password);
}

std::vector<std::string> NutServer::LoggedIn() const {
  std::vector<std::string> addresses;
  for (const auto& [fd, connection] : connections_) {
    if (connection->session.IsLoggedIn()) addresses.push_back(connection->session.Address());
  }
  return addresses;
}

void NutServer::Run() {
  epoll_event events[64];
  for (;;) {
    // While accepting is paused the wait times out after kPauseMs. Whatever wakes it, the
    // listeners are then watched for input again.
    const auto ready = sys::EpollWait(epoll_, events, 64, listeners_paused_ ? kPauseMs : -1);
    if (!ready.ok()) return;
    if (listeners_paused_) {
      listeners_paused_ = false;
      for (int listener : listeners_) sys::EpollControl(epoll_, EPOLL_CTL_MOD, listener, EPOLLIN);
    }
    for (int i = 0; i < ready.value; ++i) {
      const int fd = events[i].data.fd;
      // Stop ends the loop at once, even if other events in this batch remain.
      if (fd == stop_) return;
      bool is_listener = false;
      for (int listener : listeners_) is_listener = is_listener || listener == fd;
      if (is_listener) {
        AcceptAll(fd);
        continue;
      }
      auto found = connections_.find(fd);
      if (found == connections_.end()) continue;
      Connection& connection = *found->second;
      // An error or hangup still carrying readable data is read first, so the client's last lines
      // are answered.
      if ((events[i].events & (EPOLLERR | EPOLLHUP)) != 0 && (events[i].events & EPOLLIN) == 0) {
        Close(fd);
        continue;
      }
      if ((events[i].events & EPOLLOUT) != 0) Write(connection);
      // Write may close and erase the connection, so it is looked up again before reading.
      if (connections_.count(fd) != 0 && (events[i].events & EPOLLIN) != 0) Read(connection);
    }
  }
}

void NutServer::AcceptAll(int listener) {
  for (;;) {
    const auto accepted = sys::Accept(listener, SOCK_NONBLOCK);
    if (!accepted.ok()) {
      // Other errors, such as EAGAIN once the backlog is empty, just end this round of accepting.
      if (accepted.error == EMFILE || accepted.error == ENFILE || accepted.error == ENOBUFS ||
          accepted.error == ENOMEM) {
        // Out of descriptors: stop accepting for a moment rather than spin.
        for (int each : listeners_) sys::EpollControl(epoll_, EPOLL_CTL_MOD, each, 0);
        listeners_paused_ = true;
      }
      return;
    }
    const int fd = accepted.value;
    // A connection over the cap is accepted and closed at once, so the client sees it drop instead
    // of waiting in the backlog.
    if (connections_.size() >= kMaxConnections) {
      sys::Close(fd);
      continue;
    }
    const auto peer = sys::PeerAddress(fd);
    auto connection = std::make_unique<Connection>(fd, *this, peer.ok() ? peer.value : std::string("unknown"));
    sys::EpollControl(epoll_, EPOLL_CTL_ADD, fd, EPOLLIN);
    connection->watched = EPOLLIN;
    connections_.emplace(fd, std::move(connection));
  }
}

void NutServer::Read(Connection& connection) {
  const int fd = connection.fd;
  char buffer[4096];
  // One receive per wake. Interest is level-triggered, so data left in the socket wakes the loop
  // again.
  const auto got = sys::Receive(fd, buffer, sizeof buffer, 0);
  if (!got.ok()) {
    if (got.error != EAGAIN && got.error != EWOULDBLOCK) Close(fd);
    return;
  }
  if (got.value == 0) {
    Close(fd);
    return;
  }
  std::string_view data(buffer, static_cast<std::size_t>(got.value));
  // Once a session asks to close, the remaining lines of this chunk are not handled.
  while (!data.empty() && !connection.closing) {
    const auto end = data.find('\n');
    const std::string_view piece = data.substr(0, end);
    // After a line that was too long, bytes are dropped up to its newline, then normal reading
    // resumes.
    if (connection.discarding) {
      if (end != std::string_view::npos) connection.discarding = false;
    } else if (connection.input.size() + piece.size() > kMaxLine) {
      Take(connection, {}, true);
      connection.input.clear();
      connection.discarding = end == std::string_view::npos;
    } else if (end == std::string_view::npos) {
      connection.input.append(piece);  // half a line: the rest comes later
    } else {
      connection.input.append(piece);
      const std::string line = std::move(connection.input);
      connection.input.clear();
      Take(connection, line, false);
    }
    if (end == std::string_view::npos) break;
    data.remove_prefix(end + 1);
    if (connections_.count(fd) == 0) return;
  }
  if (connections_.count(fd) == 0) return;
  // Answers for all lines of this chunk are sent together.
  Write(connection);
}

void NutServer::Take(Connection& connection, std::string_view line, bool too_long) {
  const NutSession::Answer answer = too_long ? connection.session.HandleTooLong() : connection.session.Handle(line);
  connection.output += answer.text;
  if (answer.close) connection.closing = true;
}

void NutServer::Write(Connection& connection) {
  const int fd = connection.fd;
  // A partial send removes only what went out; after EAGAIN the rest waits for EPOLLOUT.
  while (!connection.output.empty()) {
    const auto sent = sys::Send(fd, connection.output.data(), connection.output.size(), 0);
    if (!sent.ok()) {
      if (sent.error == EAGAIN || sent.error == EWOULDBLOCK) break;
      Close(fd);
      return;
    }
    connection.output.erase(0, static_cast<std::size_t>(sent.value));
  }
  // A closing connection is closed only after all its answers have been sent.
  if (connection.output.empty() && connection.closing) {
    Close(fd);
    return;
  }
  Watch(connection);
}

void NutServer::Watch(Connection& connection) {
  // A client that does not take its answers is not read from until it does:
  // its answers cannot pile up without bound.
  const bool reading = connection.output.size() < kMaxPendingOutput && !connection.closing;
  // With output at or above kMaxPendingOutput, only EPOLLOUT is watched. With no output on an open
  // connection, only EPOLLIN is watched.
  const std::uint32_t events = (reading ? EPOLLIN : 0u) | (connection.output.empty() ? 0u : EPOLLOUT);
  // Most answers go out at once: the interest stays as it was, and no
  // system call is made for it.
  if (events == connection.watched) return;
  sys::EpollControl(epoll_, EPOLL_CTL_MOD, connection.fd, events);
  connection.watched = events;
}

void NutServer::Close(int fd) {
  // Erasing destroys the Connection, so callers check connections_ before using their reference
  // again.
  sys::EpollControl(epoll_, EPOLL_CTL_DEL, fd, 0);
  sys::Close(fd);
  connections_.erase(fd);
}

}  // namespace veltrix::nut
