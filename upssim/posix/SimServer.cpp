/*
 * Runs the simulator's single-threaded event loop. Start blocks the termination signals into a
 * signal descriptor, arms a 100 ms monotonic timer and creates the device and control listening
 * sockets; Run then polls every descriptor until a signal or a quit command clears running_. Each
 * timer tick turns elapsed real time into model time and runs scenario steps as they fall due.
 * Device connections pick a control or interrupt role with a one-byte hello, and control lines
 * from sockets or standard input go through Execute. After each round of events, closed entries
 * are reaped and changed input reports go to the interrupt connections.
 */
#include "upssim/posix/SimServer.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>

#include "hid/raw/VirtualDeviceProtocol.h"
#include "system/posix/Syscall.h"
#include "upssim/DeviceProtocol.h"
#include "upssim/posix/SerialPort.h"

namespace veltrix::upssim::posix {
namespace sys = system::posix::sys;
namespace {

using Protocol = hid::VirtualDeviceProtocol;

// Timer period. Start sets only tv_nsec from it, so it must stay below 1000.
constexpr int kTickMs = 100;
// Connections accepted beyond this count or kMaxControlClients are closed at once.
constexpr std::size_t kMaxDeviceConnections = 64;
constexpr std::size_t kMaxControlClients = 16;
// A control client whose buffered text passes this many bytes without a newline is dropped.
constexpr std::size_t kMaxLine = 4096;
// Total length of each oversize input report, report ID byte included.
constexpr std::size_t kBadInputLength = 1024;

// Control characters of an outside line would garble traces and replies.
std::string Clean(std::string line) {
  // One trailing carriage return is removed so CRLF input works, then every byte below 0x20 and
  // DEL becomes '?': "load 70\r" gives "load 70", and "fly\x01 away" gives "fly? away".
  if (!line.empty() && line.back() == '\r') line.pop_back();
  for (char& c : line) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return line;
}

void WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    auto n = sys::Write(fd, text.data() + done, text.size() - done);
    // Stops on an error or a zero-length write, and the unwritten rest of the text is dropped.
    if (!n.ok() || n.value <= 0) return;
    done += static_cast<std::size_t>(n.value);
  }
}

}  // namespace

SimServer::SimServer(Config config, VirtualDevice& device, UpsModel* model, CommandInterpreter& commands,
                     std::optional<Scenario> scenario)
    : config_(std::move(config)), device_(device), model_(model), commands_(commands), scenario_(std::move(scenario)) {
  // The model's own trace lines get the same time stamp and quiet setting. The destructor clears
  // this callback because it captures this.
  if (model_ != nullptr) model_->SetTrace([this](const std::string& line) { Trace(line); });
}

SimServer::~SimServer() {
  // Unplug runs first so device connections close and the device socket file goes. The control
  // socket file is unlinked only when this server created it, never one that Listen refused.
  Unplug();
  for (LineClient& c : control_clients_) sys::Close(c.fd);
  if (control_listener_ >= 0) sys::Close(control_listener_);
  if (control_created_) sys::Unlink(config_.control_path);
  if (timer_fd_ >= 0) sys::Close(timer_fd_);
  if (signal_fd_ >= 0) sys::Close(signal_fd_);
  if (model_ != nullptr) model_->SetTrace({});
}

void SimServer::Trace(const std::string& line) {
  if (config_.quiet) return;
  char stamp[48];
  // Model time in seconds with one decimal, padded to width 8: model_ms_ 12345 gives "upssim [
  // 12.3 s] ".
  std::snprintf(stamp, sizeof stamp, "upssim [%8.1f s] ", model_ms_ / 1000.0);
  WriteAll(2, stamp + line + "\n");
}

bool SimServer::Start(std::string* error) {
  sigset_t blocked;
  sigemptyset(&blocked);
  // Blocking is what makes signalfd work: the three termination signals then arrive only as reads
  // from signal_fd_ in Run. A blocked SIGPIPE makes a send to a closed peer fail with an error
  // instead of ending the process.
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGTTIN}) sigaddset(&blocked, s);
  // SIGTTIN blocked: a simulator started in the background of a shell gets
  // EIO from standard input instead of being stopped.
  if (auto r = sys::BlockSignals(blocked); !r.ok()) {
    *error = "cannot block signals: " + sys::ErrorText(r.error);
    return false;
  }
  sigset_t handled;
  sigemptyset(&handled);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&handled, s);
  auto sfd = sys::SignalFd(handled);
  auto tfd = sys::TimerFdCreate(CLOCK_MONOTONIC);
  if (!sfd.ok() || !tfd.ok()) {
    *error = "cannot create the signal or timer descriptor";
    // Neither descriptor has been stored yet, so the one that did open is closed here. After this
    // point, failures leave the stored descriptors to the destructor.
    if (sfd.ok()) sys::Close(sfd.value);
    if (tfd.ok()) sys::Close(tfd.value);
    return false;
  }
  signal_fd_ = sfd.value;
  timer_fd_ = tfd.value;
  itimerspec setting{};
  // The first expiry and each later one use the same period: 100 ms gives 100000000 ns.
  setting.it_interval.tv_nsec = kTickMs * 1000000L;
  setting.it_value.tv_nsec = kTickMs * 1000000L;
  if (auto r = sys::TimerFdSet(timer_fd_, 0, setting); !r.ok()) {
    *error = "cannot arm the timer: " + sys::ErrorText(r.error);
    return false;
  }
  if (!Plug(error)) return false;
  if (!config_.control_path.empty()) {
    // The control socket is owner-only (0600), while Plug creates the device socket with 0660.
    control_listener_ = Listen(config_.control_path, SOCK_STREAM, 0600, error);
    if (control_listener_ < 0) return false;
    // Set only after Listen succeeded, so the destructor never unlinks a path that another program
    // holds.
    control_created_ = true;
  }
  stdin_open_ = config_.read_stdin;
  // Starting point for the elapsed-time measurement in OnTimer.
  last_real_ms_ = sys::BootTimeMilliseconds();
  // With both the HID socket and a serial port plus a control path, this reads "serving <socket>
  // and <serial>, control <control>".
  Trace("serving " + std::string(config_.serve_hid ? config_.socket_path : "") +
        (serial_ != nullptr ? (config_.serve_hid ? " and " : "") + serial_->path() : "") +
        (config_.control_path.empty() ? "" : ", control " + config_.control_path));
  return true;
}

int SimServer::Listen(const std::string& path, int type, unsigned mode, std::string* error) {
  auto existing = sys::LinkStatus(path);
  // An existing path leads to one of three outcomes. Anything that is not a socket is refused, and
  // a socket that accepts a connection is refused. A socket nobody listens on is removed and
  // replaced.
  if (existing.ok()) {
    if (!S_ISSOCK(existing.value.st_mode)) {
      *error = path + " exists and is not a socket; not replacing it";
      return -1;
    }
    auto probe = sys::ConnectLocal(path, type);
    if (probe.ok()) {
      sys::Close(probe.value);
      *error = path + " is in use by a running program";
      return -1;
    }
    // Nobody listens: a socket file left behind by a simulator that died.
    sys::Unlink(path);
  }
  // The socket is made listening under a temporary name and then renamed
  // into place, so that whoever watches the folder never sees a socket that
  // refuses connections.
  const std::string temporary = path + ".new";
  // Clears a temporary name left by an earlier failed attempt, so binding under it can succeed.
  sys::Unlink(temporary);
  // The umask is set to the complement of mode, so the socket file gets exactly mode: 0600 gives
  // umask 0177 and 0660 gives umask 0117. The previous mask is restored right after.
  const mode_t previous = sys::SetFileCreationMask(static_cast<mode_t>(~mode & 0777));
  // Nonblocking, so the accept loops in Run end with an error once the queue is empty. The backlog
  // is 16.
  auto fd = sys::ListenLocal(temporary, type | SOCK_NONBLOCK, 16);
  sys::SetFileCreationMask(previous);
  if (!fd.ok()) {
    *error = "cannot listen on " + path + ": " + sys::ErrorText(fd.error);
    return -1;
  }
  auto renamed = sys::Rename(temporary, path);
  if (!renamed.ok()) {
    // When the rename fails, neither the descriptor nor the temporary file is kept.
    sys::Close(fd.value);
    sys::Unlink(temporary);
    *error = "cannot put the socket in place at " + path + ": " + sys::ErrorText(renamed.error);
    return -1;
  }
  return fd.value;
}

bool SimServer::Plug(std::string* error) {
  // Calling Plug again on a plugged device does nothing, so "replug" while plugged is harmless.
  if (plugged_) return true;
  if (config_.serve_hid) {
    device_listener_ = Listen(config_.socket_path, SOCK_SEQPACKET, 0660, error);
    if (device_listener_ < 0) return false;
  }
  if (serial_ != nullptr && !serial_->Plug(error)) {
    // The HID listener is undone when the serial port fails to plug, so the device is never left
    // half plugged.
    if (device_listener_ >= 0) sys::Close(device_listener_);
    device_listener_ = -1;
    if (config_.serve_hid) sys::Unlink(config_.socket_path);
    return false;
  }
  plugged_ = true;
  return true;
}

void SimServer::CloseDeviceConnections() {
  for (DeviceConnection& c : connections_) sys::Close(c.fd);
  connections_.clear();
}

void SimServer::Unplug() {
  if (!plugged_) return;
  // Connections close before the listener does, so hosts see their connections end. Removing the
  // file makes new connects fail until Plug.
  CloseDeviceConnections();
  if (serial_ != nullptr) serial_->Unplug();
  if (device_listener_ >= 0) {
    sys::Close(device_listener_);
    sys::Unlink(config_.socket_path);
  }
  device_listener_ = -1;
  plugged_ = false;
}

int SimServer::Run() {
  // The poll set is rebuilt on every pass. Slots 0 to 4 are fixed: signal, timer, device listener,
  // control listener and stdin. Poll ignores a negative fd, which silences the device listener
  // while unplugged and stdin once it is closed. One slot per device connection and per control
  // client follows, then the serial port's slots.
  std::vector<pollfd> fds;
  while (running_) {
    fds.clear();
    fds.push_back({signal_fd_, POLLIN, 0});
    fds.push_back({timer_fd_, POLLIN, 0});
    fds.push_back({plugged_ ? device_listener_ : -1, POLLIN, 0});
    fds.push_back({control_listener_, POLLIN, 0});
    fds.push_back({stdin_open_ ? 0 : -1, POLLIN, 0});
    const std::size_t first_connection = fds.size();
    for (const DeviceConnection& c : connections_) fds.push_back({c.fd, POLLIN, 0});
    const std::size_t first_client = fds.size();
    for (const LineClient& c : control_clients_) fds.push_back({c.fd, POLLIN, 0});
    const std::size_t first_serial = fds.size();
    if (serial_ != nullptr) serial_->AppendPollFds(fds);

    // No timeout is needed, because the timer descriptor wakes the loop every tick.
    auto n = sys::Poll(fds.data(), fds.size(), -1);
    if (!n.ok()) {
      Trace("poll failed: " + sys::ErrorText(n.error));
      return 1;
    }
    if (fds[0].revents != 0) {
      // If reading the signal descriptor fails, the loop keeps running.
      auto s = sys::SignalFdRead(signal_fd_);
      if (s.ok()) {
        Trace(std::string("stopping on signal ") + std::to_string(s.value));
        running_ = false;
        break;
      }
    }
    if (fds[1].revents != 0) OnTimer();
    // Connections: a closed one is marked with fd -1 and removed afterwards.
    for (std::size_t i = first_connection; i < first_client && running_; ++i) {
      // Closed entries are marked rather than erased, so index i - first_connection keeps matching
      // its poll slot until Reap.
      DeviceConnection& c = connections_[i - first_connection];
      if (c.fd < 0 || fds[i].revents == 0) continue;
      // Readable data goes to OnDeviceReadable. Hangup or error without data closes the
      // connection.
      if (fds[i].revents & POLLIN) {
        OnDeviceReadable(c);
      } else {
        sys::Close(c.fd);
        c.fd = -1;
      }
    }
    for (std::size_t i = first_client; i < first_serial && running_; ++i) {
      LineClient& c = control_clients_[i - first_client];
      if (c.fd < 0 || fds[i].revents == 0) continue;
      char buffer[1024];
      auto r = sys::Receive(c.fd, buffer, sizeof buffer, MSG_DONTWAIT);
      // A wakeup with nothing to read is skipped. End of stream or any other error drops the
      // client.
      if (!r.ok() && (r.error == EAGAIN || r.error == EWOULDBLOCK)) continue;
      if (!r.ok() || r.value == 0) {
        sys::Close(c.fd);
        c.fd = -1;
        continue;
      }
      c.pending.append(buffer, static_cast<std::size_t>(r.value));
      // An incomplete tail stays in pending until the next read completes it.
      if (!OnLines(c.pending, c.fd, true)) {
        sys::Close(c.fd);
        c.fd = -1;
      }
    }
    if (running_ && stdin_open_ && fds[4].revents != 0) {
      char buffer[1024];
      // Replies to commands from standard input go to standard output (fd 1).
      auto r = sys::Read(0, buffer, sizeof buffer);
      if (!r.ok() || r.value == 0) {
        stdin_open_ = false;  // end of input, or not ours to read: keep serving
      } else {
        stdin_pending_.append(buffer, static_cast<std::size_t>(r.value));
        // Here OnLines fails only on an overlong line. The buffer is dropped, but standard input
        // stays open.
        if (!OnLines(stdin_pending_, 1, false)) stdin_pending_.clear();
      }
    }
    if (running_ && fds[2].revents != 0 && plugged_) {
      for (;;) {
        // Drains every queued connection, because the nonblocking listener returns an error when
        // none is left.
        auto client = sys::Accept(device_listener_, SOCK_NONBLOCK);
        if (!client.ok()) break;
        // Over the limit, a connection is accepted and closed at once, so the peer sees it end
        // instead of waiting in the queue.
        if (connections_.size() >= kMaxDeviceConnections) {
          sys::Close(client.value);
          continue;
        }
        // A new connection has no role until its first packet arrives.
        connections_.push_back({client.value, Role::kUnknown});
      }
    }
    if (running_ && fds[3].revents != 0) {
      for (;;) {
        auto client = sys::Accept(control_listener_, SOCK_NONBLOCK);
        if (!client.ok()) break;
        if (control_clients_.size() >= kMaxControlClients) {
          sys::Close(client.value);
          continue;
        }
        control_clients_.push_back({client.value, {}});
      }
    }
    // The serial port gets a pointer to its own slots, which start at first_serial.
    if (running_ && serial_ != nullptr) serial_->OnPoll(&fds[first_serial]);
    // Reap runs after all handlers. Then the reports changed by this pass's commands or ticks are
    // sent.
    Reap();
    SendInputReports();
  }
  return 0;
}

void SimServer::Reap() {
  connections_.erase(std::remove_if(connections_.begin(), connections_.end(),
                                    [](const DeviceConnection& c) { return c.fd < 0; }),
                     connections_.end());
  control_clients_.erase(
      std::remove_if(control_clients_.begin(), control_clients_.end(), [](const LineClient& c) { return c.fd < 0; }),
      control_clients_.end());
}

void SimServer::OnTimer() {
  auto expirations = sys::TimerFdRead(timer_fd_);
  if (!expirations.ok()) return;
  const std::uint64_t now = sys::BootTimeMilliseconds();
  // Uses measured elapsed time rather than the expiration count, so a late tick still moves model
  // time by the real interval. Speed scales it: 100 ms real at speed 10 is 1000 model ms.
  const std::uint64_t real = now - last_real_ms_;
  last_real_ms_ = now;
  MoveModelTime(static_cast<double>(real) * config_.speed);
}

void SimServer::MoveModelTime(double milliseconds) {
  const double target = model_ms_ + milliseconds;
  // model_ms_ keeps fractions, while the model receives only whole milliseconds. At 1.5 ms per
  // tick, the first call hands over 1 ms (applied 1); the second reaches 3.0 and hands over 2 ms.
  auto advance_to = [this](double t) {
    model_ms_ = t;
    const auto whole = static_cast<std::int64_t>(t);
    if (model_ != nullptr && whole > model_applied_ms_) model_->Advance(whole - model_applied_ms_);
    model_applied_ms_ = std::max(model_applied_ms_, whole);
  };
  // A step due by target runs at its own time: model time is advanced to the step before it
  // executes. Its input reports go out before the next step, so hosts see each step's changes
  // separately. A quit step clears running_, which stops both this loop and the final advance.
  while (scenario_ && running_) {
    auto next = scenario_->NextTime();
    if (!next || static_cast<double>(*next) > target) break;
    // A step at or before the current model time runs without moving time.
    if (static_cast<double>(*next) > model_ms_) advance_to(static_cast<double>(*next));
    auto step = scenario_->TakeDue(*next);
    if (!step) break;
    Trace("scenario: " + step->command);
    const std::string reply = Execute(step->command);
    // The prefix test catches error replies, which are only traced; the scenario goes on.
    if (reply.rfind("error", 0) == 0) Trace("scenario line " + std::to_string(step->line) + ": " + reply);
    SendInputReports();
  }
  // The rest of the interval after the last due step.
  if (running_) advance_to(std::max(target, model_ms_));
}

void SimServer::OnDeviceReadable(DeviceConnection& c) {
  std::vector<std::uint8_t> packet(Protocol::kMaxPacket);
  // MSG_TRUNC makes Receive return the datagram's full length even when only kMaxPacket bytes fit.
  // The oversize check below relies on that.
  auto r = sys::Receive(c.fd, packet.data(), packet.size(), MSG_DONTWAIT | MSG_TRUNC);
  if (!r.ok() && (r.error == EAGAIN || r.error == EWOULDBLOCK)) return;
  if (!r.ok() || r.value == 0) {
    sys::Close(c.fd);
    c.fd = -1;
    return;
  }
  const auto length = static_cast<std::size_t>(r.value);
  if (c.role == Role::kUnknown) {
    // The first packet must be exactly one hello byte naming the role. Anything else closes the
    // connection.
    if (length == 1 && packet[0] == Protocol::kHelloControl) {
      c.role = Role::kControl;
    } else if (length == 1 && packet[0] == Protocol::kHelloInterrupt) {
      c.role = Role::kInterrupt;
    } else {
      sys::Close(c.fd);  // not a client of this protocol
      c.fd = -1;
    }
    return;
  }
  if (c.role == Role::kInterrupt) return;  // the host has nothing to say here
  // The fault mode decides, per request type (its first byte), whether to answer normally, refuse
  // or stay silent.
  const DeviceFault::Response response = DeviceFault::For(fault_, packet[0]);
  // A hung device takes the request and never answers.
  if (response == DeviceFault::Response::kNoReply) return;
  // Refusals and oversized requests get the single kRefused byte. Everything else is answered by
  // DeviceProtocol from device_.
  std::vector<std::uint8_t> reply = response == DeviceFault::Response::kRefuse ? std::vector<std::uint8_t>{Protocol::kRefused}
                                    : length > packet.size()
                                        ? std::vector<std::uint8_t>{Protocol::kRefused}  // larger than any request
                                        : DeviceProtocol::Answer(device_, packet.data(), length);
  // Sent without blocking, so a full send queue fails like any other error.
  auto sent = sys::Send(c.fd, reply.data(), reply.size(), MSG_DONTWAIT);
  if (!sent.ok()) {
    // A client that does not take its replies is dropped.
    sys::Close(c.fd);
    c.fd = -1;
  }
}

bool SimServer::OnLines(std::string& pending, int reply_fd, bool is_socket) {
  for (;;) {
    // Lines run in order, and each reply and its input reports go out before the next line is
    // handled.
    const std::size_t end = pending.find('\n');
    if (end == std::string::npos) break;
    const std::string line = Clean(pending.substr(0, end));
    pending.erase(0, end + 1);
    // A line of only spaces and tabs gets no reply, not even ok.
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    const std::string reply = Execute(line);
    if (is_socket) {
      auto sent = sys::Send(reply_fd, reply.data(), reply.size(), MSG_DONTWAIT);
      // A partial nonblocking send counts as failure, and the client is dropped.
      if (!sent.ok() || static_cast<std::size_t>(sent.value) != reply.size()) return false;
    } else {
      WriteAll(reply_fd, reply);
    }
    SendInputReports();
    // After quit, any remaining lines stay unprocessed.
    if (!running_) return true;
  }
  // Checked after the complete lines are consumed, so this measures only the unfinished tail: more
  // than 4096 bytes with no newline.
  if (pending.size() > kMaxLine) {
    const std::string reply = "error: line too long\n";
    if (is_socket) {
      sys::Send(reply_fd, reply.data(), reply.size(), MSG_DONTWAIT);
    } else {
      WriteAll(reply_fd, reply);
    }
    // False drops a socket client; for standard input, the caller clears the buffer.
    return false;
  }
  return true;
}

std::string SimServer::Execute(const std::string& line) {
  const CommandInterpreter::Result result = commands_.Execute(line);
  // A failed command gets exactly one error line and no ok.
  if (!result.ok) return "error: " + result.text + "\n";
  std::string reply;
  switch (result.action) {
    case CommandInterpreter::Action::kStatus:
      // Gives, for example, "plugged=yes <model status> serial_hosts=2" before the ok line. A
      // replayed device shows mode=replay in place of the model status.
      reply = std::string("plugged=") + (plugged_ ? "yes" : "no") + " " +
              (model_ != nullptr ? model_->Status() : "mode=replay") +
              (serial_ != nullptr ? " serial_hosts=" + std::to_string(serial_->hosts()) : std::string()) + "\n";
      break;
    case CommandInterpreter::Action::kUnplug:
      if (plugged_) Trace("unplugged");
      Unplug();
      break;
    case CommandInterpreter::Action::kReplug: {
      std::string error;
      if (!plugged_) {
        // A failed replug answers with the Plug error and no ok. Replug while already plugged is
        // just ok.
        if (!Plug(&error)) return "error: " + error + "\n";
        Trace("plugged in");
      }
      break;
    }
    case CommandInterpreter::Action::kFault:
      // The new mode applies from the next request and the next round of input reports.
      fault_ = result.fault;
      Trace("fault mode changed");
      break;
    case CommandInterpreter::Action::kBadInput:
      SendBadInput(result.count);
      break;
    case CommandInterpreter::Action::kQuit:
      Trace("quit");
      running_ = false;
      break;
    case CommandInterpreter::Action::kNone:
      if (!result.text.empty()) reply = result.text + "\n";
      break;
  }
  // Every successful command ends with ok, after any text it produced.
  return reply + "ok\n";
}

void SimServer::SendBadInput(int count) {
  // Report ID 1 followed by more bytes than any input report of a UPS has.
  std::vector<std::uint8_t> report(kBadInputLength, 0x5A);
  report[0] = 0x01;
  // Each of the count rounds sends this one packet to every interrupt connection, and send results
  // are not checked.
  const std::vector<std::uint8_t> packet = DeviceProtocol::InputReportPacket(report);
  for (int i = 0; i < count; ++i) {
    for (DeviceConnection& c : connections_) {
      if (c.fd >= 0 && c.role == Role::kInterrupt) sys::Send(c.fd, packet.data(), packet.size(), MSG_DONTWAIT);
    }
  }
  Trace("sent " + std::to_string(count) + " oversize input packets");
}

void SimServer::SendInputReports() {
  std::vector<std::vector<std::uint8_t>> reports = device_.TakeChangedInputReports();
  if (!plugged_) return;  // an unplugged device sends nothing; the reports are gone
  // Nor does a hung one, or one that answers only its descriptor.
  if (!DeviceFault::SendsInputReports(fault_)) return;
  for (const auto& report : reports) {
    // Each changed report becomes one packet, sent to every interrupt connection.
    const std::vector<std::uint8_t> packet = DeviceProtocol::InputReportPacket(report);
    for (DeviceConnection& c : connections_) {
      if (c.fd < 0 || c.role != Role::kInterrupt) continue;
      auto sent = sys::Send(c.fd, packet.data(), packet.size(), MSG_DONTWAIT);
      // A full queue loses the report, as a device's full buffer would;
      // a broken connection is closed.
      if (!sent.ok() && sent.error != EAGAIN && sent.error != EWOULDBLOCK) {
        sys::Close(c.fd);
        c.fd = -1;
      }
    }
  }
}

}  // namespace veltrix::upssim::posix
