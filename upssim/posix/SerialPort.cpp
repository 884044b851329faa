/*
 * Serves one serial face over a SOCK_SEQPACKET Unix socket. Plug puts a listening socket at the
 * path; the owner's poll loop takes three descriptors from AppendPollFds and hands their results
 * to OnPoll, which releases due replies, reads host packets and accepts connections. Each host
 * packet starts with a type byte; data goes to the face, whose answer waits in reply_ until a
 * timerfd armed for the wire time fires. Lines, speed and the face's partial input are reset for
 * each new host.
 */
#include "upssim/posix/SerialPort.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <time.h>

#include <cerrno>
#include <utility>

#include "device/VirtualSerialProtocol.h"
#include "system/posix/Syscall.h"

namespace veltrix::upssim::posix {
namespace sys = system::posix::sys;
using Protocol = device::VirtualSerialProtocol;

SerialPort::SerialPort(std::string socket_path, SerialFace& face, Trace trace)
    : path_(std::move(socket_path)), face_(face), trace_(std::move(trace)) {
  // A failed timer leaves timer_ at -1; the object is still built, but Plug then refuses.
  auto timer = sys::TimerFdCreate(CLOCK_MONOTONIC);
  if (timer.ok()) timer_ = timer.value;
}

SerialPort::~SerialPort() {
  Unplug();
  if (timer_ >= 0) sys::Close(timer_);
}

bool SerialPort::Plug(std::string* error) {
  if (listener_ >= 0) return true;
  if (timer_ < 0) {
    *error = "cannot create the serial port's timer";
    return false;
  }
  auto existing = sys::LinkStatus(path_);
  // An existing path is replaced only when it is a socket nobody answers on: a successful connect
  // means a live listener, while a stale socket file is removed.
  if (existing.ok()) {
    if (!S_ISSOCK(existing.value.st_mode)) {
      *error = path_ + " exists and is not a socket; not replacing it";
      return false;
    }
    auto probe = sys::ConnectLocal(path_, SOCK_SEQPACKET);
    if (probe.ok()) {
      sys::Close(probe.value);
      *error = path_ + " is in use by a running program";
      return false;
    }
    sys::Unlink(path_);
  }
  // Made listening under a temporary name and renamed into place, so that a
  // watcher of the folder never sees a port that refuses connections.
  const std::string temporary = path_ + ".new";
  sys::Unlink(temporary);
  // Mask 0117 leaves the socket file readable and writable by owner and group only; the previous
  // mask is restored at once.
  const mode_t previous = sys::SetFileCreationMask(0117);
  // Non-blocking so Accept can loop until no connection is pending; backlog 4.
  auto fd = sys::ListenLocal(temporary, SOCK_SEQPACKET | SOCK_NONBLOCK, 4);
  sys::SetFileCreationMask(previous);
  if (!fd.ok()) {
    *error = "cannot listen on " + path_ + ": " + sys::ErrorText(fd.error);
    return false;
  }
  if (auto renamed = sys::Rename(temporary, path_); !renamed.ok()) {
    sys::Close(fd.value);
    sys::Unlink(temporary);
    *error = "cannot put the socket in place at " + path_ + ": " + sys::ErrorText(renamed.error);
    return false;
  }
  listener_ = fd.value;
  return true;
}

void SerialPort::Unplug() {
  DropHost();
  if (listener_ < 0) return;
  sys::Close(listener_);
  listener_ = -1;
  sys::Unlink(path_);
}

void SerialPort::AppendPollFds(std::vector<pollfd>& fds) const {
  // Fixed order listener, host, timer, matching the indices OnPoll reads; an entry holding -1 is
  // ignored by poll and reports no events.
  fds.push_back({listener_, POLLIN, 0});
  fds.push_back({host_, POLLIN, 0});
  fds.push_back({timer_, POLLIN, 0});
}

void SerialPort::OnPoll(const pollfd* fds) {
  // The timer goes first so a due reply leaves before new data re-arms it; host_ and listener_ are
  // rechecked because a failed send can drop the host.
  if (fds[2].revents != 0) OnTimer();
  if (fds[1].revents != 0 && host_ >= 0) OnHost();
  if (fds[0].revents != 0 && listener_ >= 0) Accept();
  // The UPS's own changes (mains lost, battery low) reach the lines too.
  SendLines(false);
}

void SerialPort::Accept() {
  for (;;) {
    // Loops until accept fails, normally because no connection is left pending.
    auto client = sys::Accept(listener_, SOCK_NONBLOCK);
    if (!client.ok()) return;
    // A second host gets the single kBusy byte and is closed while the first keeps the port.
    if (host_ >= 0) {
      const std::uint8_t busy = Protocol::kBusy;
      sys::Send(client.value, &busy, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
      sys::Close(client.value);
      continue;
    }
    // A new host starts from a known state: DTR off, no outputs, 1200 baud, a reset face, and its
    // line state is sent even if unchanged.
    host_ = client.value;
    ++hosts_;
    dtr_ = false;
    outputs_ = 0;
    baud_ = 1200;
    face_.Reset();
    SendLines(true);
  }
}

void SerialPort::DropHost() {
  if (host_ >= 0) sys::Close(host_);
  host_ = -1;
  reply_.clear();
  // An all-zero itimerspec disarms the timer, so a reply meant for a dropped host never reaches
  // the next one.
  if (timer_ >= 0) sys::TimerFdSet(timer_, 0, itimerspec{});
}

void SerialPort::Send(const std::uint8_t* packet, std::size_t length) {
  if (host_ < 0) return;
  auto sent = sys::Send(host_, packet, length, MSG_DONTWAIT | MSG_NOSIGNAL);
  // A host that does not take what the port sends is dropped.
  if (!sent.ok() && sent.error != EAGAIN && sent.error != EWOULDBLOCK) DropHost();
}

void SerialPort::SendLines(bool always) {
  if (host_ < 0) return;
  const std::uint16_t lines = face_.Lines(outputs_, sys::BootTimeMilliseconds());
  if (!always && lines == last_lines_) return;
  last_lines_ = lines;
  // Line bits go low byte first.
  const std::uint8_t packet[3] = {Protocol::kLineState, static_cast<std::uint8_t>(lines),
                                  static_cast<std::uint8_t>(lines >> 8)};
  Send(packet, sizeof packet);
}

void SerialPort::OnHost() {
  std::uint8_t packet[Protocol::kMaxPacket];
  auto got = sys::Receive(host_, packet, sizeof packet, MSG_DONTWAIT);
  if (!got.ok() && (got.error == EAGAIN || got.error == EWOULDBLOCK)) return;
  // A zero-length receive means the host closed its end.
  if (!got.ok() || got.value == 0) {
    DropHost();
    return;
  }
  const auto length = static_cast<std::size_t>(got.value);
  switch (packet[0]) {
    case Protocol::kData:
      OnData(packet + 1, length - 1);
      break;
    case Protocol::kSetLines:
      if (length == 3) {
        // Only DTR, RTS and break are kept; packets of any other length are ignored.
        outputs_ = static_cast<std::uint16_t>((packet[1] | (packet[2] << 8)) &
                                              (Protocol::kDtr | Protocol::kRts | Protocol::kBreak));
        const bool dtr = (outputs_ & Protocol::kDtr) != 0;
        // A face without a data protocol (speed 0) uses DTR for other things.
        if (dtr != dtr_ && trace_ && face_.BaudRate() > 0) trace_(std::string("serial: DTR ") + (dtr ? "on" : "off"));
        dtr_ = dtr;
        SendLines(false);
      }
      break;
    case Protocol::kSetBaud:
      // Speed as a 4-byte little-endian number; a packet of another length leaves it unchanged.
      if (length == 5) baud_ = packet[1] | (packet[2] << 8) | (packet[3] << 16) | (packet[4] << 24);
      break;
    case Protocol::kGetLines:
      SendLines(true);
      break;
    default:
      break;  // unknown packets are ignored
  }
}

void SerialPort::OnData(const std::uint8_t* bytes, std::size_t length) {
  // Without DTR the UPS's serial side is off; at another speed the bytes
  // are garbage to it.
  if (!dtr_ || baud_ != face_.BaudRate() || face_.BaudRate() <= 0) {
    face_.Reset();
    return;
  }
  const std::uint64_t now = sys::BootTimeMilliseconds();
  // More than kResetGapMs since the previous data drops any partial command in the face.
  if (now - last_data_ms_ > static_cast<std::uint64_t>(kResetGapMs)) face_.Reset();
  last_data_ms_ = now;
  const std::string answer = face_.Receive(std::string(reinterpret_cast<const char*>(bytes), length));
  if (answer.empty()) return;
  // Both ways on the wire: 10 bits a byte (start, 8 data, stop).
  const long long bits = 10LL * static_cast<long long>(length + answer.size());
  // Example: 4 bytes in and a 3-byte answer at 2400 baud are 70 bits, 70 * 1000000 / 2400 = 29166
  // us, so the timer fires after about 29 ms.
  const long long wire_us = bits * 1000000LL / face_.BaudRate();
  reply_ += answer;
  // The timer is re-armed relative to now on every answer; answers that arrive before it fires
  // collect in reply_ and leave together.
  itimerspec due{};
  due.it_value.tv_sec = static_cast<time_t>(wire_us / 1000000);
  due.it_value.tv_nsec = static_cast<long>((wire_us % 1000000) * 1000);
  sys::TimerFdSet(timer_, 0, due);
}

void SerialPort::OnTimer() {
  // Reading clears the timerfd's readiness so poll does not report it again.
  sys::TimerFdRead(timer_);
  if (reply_.empty() || host_ < 0) return;
  std::string packet(1, static_cast<char>(Protocol::kData));
  packet += reply_;
  reply_.clear();
  Send(reinterpret_cast<const std::uint8_t*>(packet.data()), packet.size());
}

}  // namespace veltrix::upssim::posix
