/*
 * Implements the Comm channel over a virtual serial port: a socket held by the device, carrying
 * packets whose first byte names their kind. Send and Receive are the only calls that touch the
 * socket; both give up when Interrupt signals the stop eventfd, and a hard failure in either sets
 * broken_, after which every exchange fails. Received data collects in pending_, which Read drains
 * and Write discards; line-state packets update input_lines_ and mark lines_answered_ for
 * GetLines. DTR, RTS and break are cached in members and SendLines always sends the three
 * together.
 */
#include "rs232/posix/VirtualSerialCommImp.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include "device/VirtualSerialProtocol.h"
#include "system/posix/Syscall.h"

namespace veltrix::rs232::posix {
namespace sys = system::posix::sys;
using Protocol = device::VirtualSerialProtocol;

VirtualSerialCommImp::VirtualSerialCommImp(std::shared_ptr<device::Device> device, int fd,
                                           std::uint16_t input_lines)
    : CommImpBase(std::move(device)), fd_(fd), input_lines_(input_lines) {
  // Without an eventfd stop_fd_ stays -1 and Open refuses the channel.
  auto stop = sys::EventFd(0);
  if (stop.ok()) stop_fd_ = stop.value;
}

VirtualSerialCommImp::~VirtualSerialCommImp() {
  if (stop_fd_ >= 0) sys::Close(stop_fd_);
}

bool VirtualSerialCommImp::Open() {
  if (fd_ < 0 || stop_fd_ < 0) return false;
  // As a port is opened: 1200 baud, DTR on, RTS off, no break.
  const std::uint8_t baud[5] = {Protocol::kSetBaud, 1200 & 0xFF, 1200 >> 8, 0, 0};
  if (!Send(baud, sizeof baud, kWriteSlackMs)) return false;
  baud_ = 1200;
  dtr_ = true;
  rts_ = false;
  return SendLines();
}

void VirtualSerialCommImp::Interrupt() {
  // Only signals the eventfd that Pause, Send and Receive poll next to the socket, so their wait
  // ends.
  if (stop_fd_ >= 0) sys::EventFdSignal(stop_fd_);
}

bool VirtualSerialCommImp::Pause(int ms) {
  // Polls only the stop eventfd: a zero result is a full pause, while readiness or a poll failure
  // both count as interrupted.
  if (ms <= 0) return true;
  pollfd stop{stop_fd_, POLLIN, 0};
  auto ready = sys::Poll(&stop, 1, ms);
  return ready.ok() && ready.value == 0;
}

bool VirtualSerialCommImp::Send(const std::uint8_t* packet, std::size_t length, int timeout_ms) {
  if (broken_) return false;
  // The deadline is fixed once, so every retry after a full buffer shares the one `timeout_ms`.
  const std::uint64_t deadline = sys::BootTimeMilliseconds() + static_cast<std::uint64_t>(timeout_ms);
  for (;;) {
    // MSG_DONTWAIT keeps the call from blocking; MSG_NOSIGNAL makes a closed peer an error instead
    // of SIGPIPE.
    auto sent = sys::Send(fd_, packet, length, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent.ok()) return true;
    // Any error but a full socket buffer marks the channel broken for good.
    if (sent.error != EAGAIN && sent.error != EWOULDBLOCK) {
      broken_ = true;
      return false;
    }
    const std::uint64_t now = sys::BootTimeMilliseconds();
    if (now >= deadline) return false;
    pollfd fds[2] = {{fd_, POLLOUT, 0}, {stop_fd_, POLLIN, 0}};
    auto ready = sys::Poll(fds, 2, static_cast<int>(deadline - now));
    // An interrupt or a poll failure fails this send without marking the channel broken.
    if (!ready.ok() || fds[1].revents != 0) return false;
  }
}

int VirtualSerialCommImp::Receive(int timeout_ms) {
  if (broken_) return -1;
  pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
  auto ready = sys::Poll(fds, 2, timeout_ms);
  // A ready stop eventfd wins over data waiting on the socket.
  if (!ready.ok() || fds[1].revents != 0) return -1;
  if (ready.value == 0) return 0;
  std::uint8_t packet[Protocol::kMaxPacket];
  auto got = sys::Receive(fd_, packet, sizeof packet, MSG_DONTWAIT);
  // Readable but nothing to take still counts as a packet taken, so callers loop again.
  if (!got.ok() && (got.error == EAGAIN || got.error == EWOULDBLOCK)) return 1;
  if (!got.ok() || got.value == 0) {
    broken_ = true;  // the port was unplugged
    return -1;
  }
  const auto length = static_cast<std::size_t>(got.value);
  // Data adds everything after the kind byte to pending_; a line state must be exactly three
  // bytes, low byte first; any other packet is taken and dropped.
  if (packet[0] == Protocol::kData) {
    pending_.append(reinterpret_cast<const char*>(packet + 1), length - 1);
  } else if (packet[0] == Protocol::kLineState && length == 3) {
    input_lines_ = static_cast<std::uint16_t>(packet[1] | (packet[2] << 8));
    lines_answered_ = true;
  }
  return 1;
}

int VirtualSerialCommImp::Write(const char* bytes, int length) {
  if (length <= 0 || bytes == nullptr || broken_) return 0;
  // Discard unread input, as a port's purge does; line states are kept.
  pending_.clear();
  while (Receive(0) == 1) pending_.clear();
  // A closed connection found while purging fails the write before anything is sent.
  if (broken_) return 0;

  const int gap = GetCharGap();
  std::vector<std::uint8_t> packet;
  if (gap == 0) {
    int done = 0;
    // Each chunk's Send gets the whole write's allowance: 3 bytes give 3 × 10 + 50 = 80 ms.
    const int timeout = length * kWriteMsPerByte + kWriteSlackMs;
    while (done < length) {
      // Chunks of at most kMaxData bytes behind a kData byte; a failed Send returns only the bytes
      // of earlier chunks.
      const int chunk = std::min<int>(length - done, static_cast<int>(Protocol::kMaxData));
      packet.assign(1, Protocol::kData);
      packet.insert(packet.end(), bytes + done, bytes + done + chunk);
      if (!Send(packet.data(), packet.size(), timeout)) break;
      done += chunk;
    }
    return done;
  }

  // last_gapped_write_ms_ starts at 0, so a first gapped write does not wait here.
  if (sys::BootTimeMilliseconds() - last_gapped_write_ms_ < static_cast<std::uint64_t>(kGapRecoveryMs)) {
    if (!Pause(gap)) return 0;
  }
  int done = 0;
  for (int i = 0; i < length; ++i) {
    // One byte per packet with a gap before every byte but the first: 3 bytes take two pauses; an
    // interrupted pause returns the count already sent.
    if (i > 0 && !Pause(gap)) break;
    const std::uint8_t one[2] = {Protocol::kData, static_cast<std::uint8_t>(bytes[i])};
    if (!Send(one, sizeof one, kWriteSlackMs)) break;
    ++done;
    // Recorded only when the last byte went out, so a write cut short does not delay the next.
    if (i == length - 1) last_gapped_write_ms_ = sys::BootTimeMilliseconds();
  }
  return done;
}

int VirtualSerialCommImp::Read(char* buffer, int capacity, const std::string& terminators, int stop_count) {
  if (buffer == nullptr || capacity <= 0) return 0;
  // Data left from before the failure can still be read.
  if (broken_ && pending_.empty()) return -1;
  int total = 0;
  bool failed = false;
  const std::uint64_t deadline =
      sys::BootTimeMilliseconds() + static_cast<std::uint64_t>(ReadDeadlineMs(capacity, baud_));
  while (total < capacity) {
    if (pending_.empty()) {
      const std::uint64_t now = sys::BootTimeMilliseconds();
      if (now >= deadline) break;
      const int got = Receive(static_cast<int>(std::min<std::uint64_t>(GetReadTimeout(), deadline - now)));
      if (got != 1) {
        // A time-out keeps what was read; a negative result counts as failure only when the
        // channel broke, so an interrupted read returns its bytes, or 0.
        failed = got < 0 && broken_;
        break;
      }
      if (pending_.empty()) continue;  // a line state
    }
    // All that fits is copied before the terminator check, so when pending_ holds ",1.0\rmore" all
    // 9 bytes come back, "more" included.
    const int take = std::min<int>(capacity - total, static_cast<int>(pending_.size()));
    pending_.copy(buffer + total, static_cast<std::size_t>(take));
    pending_.erase(0, static_cast<std::size_t>(take));
    const int first = total;
    total += take;
    if (!terminators.empty()) {
      for (int i = first; i < total; ++i)
        if (terminators.find(buffer[i]) != std::string::npos) return total;
    }
    // The count may be passed by part of a packet: at a stop count of 4, one 6-byte packet returns
    // 6.
    if (stop_count != kNone && total >= stop_count) break;
  }
  return failed && total == 0 ? -1 : total;
}

bool VirtualSerialCommImp::SetBaudRate(int rate) {
  if (rate <= 0) return false;
  // An equal rate sends nothing; otherwise 2400, 0x0960, goes out as 0x60, 0x09, 0, 0, and baud_
  // changes only if that send succeeds.
  if (rate == baud_) return true;
  const auto value = static_cast<std::uint32_t>(rate);
  const std::uint8_t packet[5] = {Protocol::kSetBaud, static_cast<std::uint8_t>(value),
                                  static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value >> 16),
                                  static_cast<std::uint8_t>(value >> 24)};
  if (!Send(packet, sizeof packet, kWriteSlackMs)) return false;
  baud_ = rate;
  return true;
}

bool VirtualSerialCommImp::GetLines(int& lines) {
  // A line state the port sent earlier on its own may still wait in the
  // socket; taken as the answer it would be older than the outputs just set.
  while (Receive(0) == 1) {
  }
  // The drain above may be what found the connection closed.
  if (broken_) return false;
  const std::uint8_t ask = Protocol::kGetLines;
  if (!Send(&ask, 1, kWriteSlackMs)) return false;
  // Cleared after the question went out; only a line state taken from here on ends the wait.
  lines_answered_ = false;
  const std::uint64_t deadline = sys::BootTimeMilliseconds() + kLinesTimeoutMs;
  while (!lines_answered_) {
    const std::uint64_t now = sys::BootTimeMilliseconds();
    if (now >= deadline) return false;
    // Data taken while waiting joins pending_ and does not end the wait.
    if (Receive(static_cast<int>(deadline - now)) < 0) return false;
  }
  // Only the four input bits come from the port's answer; DTR, RTS and TxD come from the cached
  // outputs.
  int bits = input_lines_ & (kDcd | kDsr | kCts | kRi);
  if (dtr_) bits |= kDtr;
  if (rts_) bits |= kRts;
  if (txd_) bits |= kTxd;
  lines = bits;
  return true;
}

bool VirtualSerialCommImp::SetLines(int mask, bool on) {
  // A mask naming any line that cannot be driven fails before anything is sent.
  if (mask & kNotDrivable) return false;
  const bool dtr = (mask & kDtr) ? on : dtr_;
  const bool rts = (mask & kRts) ? on : rts_;
  const bool brk = (mask & kTxd) ? on : break_on_;
  // The members are set first because SendLines reads them; on failure the old values come back,
  // so the caches never show lines the port did not receive.
  const bool keep_dtr = dtr_, keep_rts = rts_, keep_brk = break_on_;
  dtr_ = dtr;
  rts_ = rts;
  break_on_ = brk;
  if (!SendLines()) {
    dtr_ = keep_dtr;
    rts_ = keep_rts;
    break_on_ = keep_brk;
    return false;
  }
  // kTxd sets both break_on_ and the reported txd_ to `on`; txd_ changes only once the packet was
  // sent.
  if (mask & kTxd) txd_ = on;
  return true;
}

bool VirtualSerialCommImp::SendLines() {
  std::uint16_t lines = 0;
  if (dtr_) lines |= Protocol::kDtr;
  if (rts_) lines |= Protocol::kRts;
  if (break_on_) lines |= Protocol::kBreak;
  const std::uint8_t packet[3] = {Protocol::kSetLines, static_cast<std::uint8_t>(lines),
                                  static_cast<std::uint8_t>(lines >> 8)};
  return Send(packet, sizeof packet, kWriteSlackMs);
}

}  // namespace veltrix::rs232::posix
