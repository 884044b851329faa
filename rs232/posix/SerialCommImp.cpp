/*
 * Drives a POSIX tty as a Comm. Reads and writes treat EAGAIN as a reason to poll, and an eventfd
 * that Interrupt signals cuts any poll or pause short. Write purges both directions before
 * sending, so Read sees only the reply, and a character gap sends byte by byte with pauses. Errors
 * that mean the port is gone set broken_, after which Write returns 0 and Read returns -1. Baud
 * rates map through a fixed table, and the modem lines through TIOCM ioctls, with the driven
 * lines' state kept in fields.
 */
#include "rs232/posix/SerialCommImp.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "system/posix/Syscall.h"

namespace veltrix::rs232::posix {
namespace sys = system::posix::sys;
namespace {

struct Rate {
  int baud;
  speed_t speed;
};
// Only these ten rates can be set. GetBaudRate returns 0 for a line running at any other speed.
constexpr Rate kRates[] = {{300, B300},     {600, B600},     {1200, B1200},   {2400, B2400},
                           {4800, B4800},   {9600, B9600},   {19200, B19200}, {38400, B38400},
                           {57600, B57600}, {115200, B115200}};

bool IsGone(int error) { return error == EIO || error == ENODEV || error == ENXIO || error == EBADF; }

}  // namespace

SerialCommImp::SerialCommImp(std::shared_ptr<device::Device> device, int fd)
    : CommImpBase(std::move(device)), fd_(fd) {
  auto stop = sys::EventFd(0);
  // If the eventfd cannot be made, stop_fd_ stays -1 and Open fails.
  if (stop.ok()) stop_fd_ = stop.value;
}

SerialCommImp::~SerialCommImp() {
  if (stop_fd_ >= 0) sys::Close(stop_fd_);
}

bool SerialCommImp::Open() {
  if (fd_ < 0 || stop_fd_ < 0) return false;
  // DTR on and RTS off, as the line was opened; a port without modem lines
  // still carries data.
  SetLines(kDtr, true);
  // Both results are ignored, so a port that rejects the modem ioctls still opens.
  SetLines(kRts, false);
  return true;
}

void SerialCommImp::Interrupt() {
  // Nothing in this file reads the eventfd back, so once signalled it stays readable and every
  // later WaitFor or Pause ends at once.
  if (stop_fd_ >= 0) sys::EventFdSignal(stop_fd_);
}

void SerialCommImp::NoteFailure(int error) {
  if (IsGone(error)) broken_ = true;
}

// Returns 1 when the port is ready, 0 on timeout, and -1 on a poll failure, a stop signal, or
// POLLERR/POLLNVAL (which also mark the port broken).
int SerialCommImp::WaitFor(short events, int timeout_ms) {
  pollfd fds[2] = {{fd_, events, 0}, {stop_fd_, POLLIN, 0}};
  auto ready = sys::Poll(fds, 2, timeout_ms);
  if (!ready.ok()) return -1;
  if (fds[1].revents != 0) return -1;
  if (ready.value == 0) return 0;
  if (fds[0].revents & (POLLERR | POLLNVAL)) {
    broken_ = true;
    return -1;
  }
  // POLLHUP with POLLIN still lets the buffered bytes be read; the read that
  // follows finds the end.
  return 1;
}

bool SerialCommImp::Pause(int ms) {
  if (ms <= 0) return true;
  pollfd stop{stop_fd_, POLLIN, 0};
  auto ready = sys::Poll(&stop, 1, ms);
  // True only when the full time passed with no stop signal.
  return ready.ok() && ready.value == 0;
}

int SerialCommImp::WriteSome(const char* bytes, int length, int timeout_ms) {
  const std::uint64_t deadline = sys::BootTimeMilliseconds() + static_cast<std::uint64_t>(timeout_ms);
  int done = 0;
  while (done < length) {
    auto n = sys::Write(fd_, bytes + done, static_cast<std::size_t>(length - done));
    // A partial write goes round again for the rest.
    if (n.ok() && n.value > 0) {
      done += static_cast<int>(n.value);
      continue;
    }
    if (!n.ok() && n.error != EAGAIN && n.error != EWOULDBLOCK) {
      NoteFailure(n.error);
      break;
    }
    const std::uint64_t now = sys::BootTimeMilliseconds();
    if (now >= deadline) break;
    // EAGAIN, or a write of 0 bytes, waits for POLLOUT until the shared deadline. The result is
    // the number of bytes written so far.
    if (WaitFor(POLLOUT, static_cast<int>(deadline - now)) != 1) break;
  }
  return done;
}

int SerialCommImp::Write(const char* bytes, int length) {
  if (length <= 0 || bytes == nullptr || broken_) return 0;
  // Whatever came before this command is not its reply.
  if (auto flushed = sys::TcFlush(fd_, TCIOFLUSH); !flushed.ok()) {
    NoteFailure(flushed.error);
    return 0;
  }
  const int gap = GetCharGap();
  // The time budget grows with the length: length × kWriteMsPerByte + kWriteSlackMs.
  if (gap == 0) return WriteSome(bytes, length, length * kWriteMsPerByte + kWriteSlackMs);

  // A gapped write that follows another within kGapRecoveryMs first pauses one gap, so the gap
  // holds across the two calls as well.
  if (sys::BootTimeMilliseconds() - last_gapped_write_ms_ < static_cast<std::uint64_t>(kGapRecoveryMs)) {
    if (!Pause(gap)) return 0;
  }
  int done = 0;
  for (int i = 0; i < length; ++i) {
    if (i > 0 && !Pause(gap)) break;
    if (WriteSome(bytes + i, 1, kWriteSlackMs) != 1) break;
    ++done;
    // The time is recorded only when the last byte has gone out, so a write cut short leaves no
    // recovery pause behind it.
    if (i == length - 1) last_gapped_write_ms_ = sys::BootTimeMilliseconds();
  }
  return done;
}

int SerialCommImp::Read(char* buffer, int capacity, const std::string& terminators, int stop_count) {
  if (buffer == nullptr || capacity <= 0) return 0;
  if (broken_) return -1;
  int total = 0;
  bool failed = false;
  // ReadDeadlineMs bounds the whole read. Each wait is also bounded by the read timeout, so
  // silence that lasts that long ends the read early.
  const std::uint64_t deadline =
      sys::BootTimeMilliseconds() + static_cast<std::uint64_t>(ReadDeadlineMs(capacity, GetBaudRate()));
  while (total < capacity) {
    const std::uint64_t now = sys::BootTimeMilliseconds();
    if (now >= deadline) break;
    const int ready = WaitFor(POLLIN, static_cast<int>(std::min<std::uint64_t>(GetReadTimeout(), deadline - now)));
    if (ready != 1) {
      // A timeout or a stop is not a failure. Only a wait that found the port broken counts.
      failed = ready < 0 && broken_;
      break;
    }
    auto n = sys::Read(fd_, buffer + total, static_cast<std::size_t>(capacity - total));
    if (!n.ok()) {
      if (n.error == EAGAIN || n.error == EWOULDBLOCK) continue;
      NoteFailure(n.error);
      failed = broken_;
      break;
    }
    if (n.value == 0) {
      // A tty that reads end of file after poll said readable has hung up.
      broken_ = true;
      failed = true;
      break;
    }
    const int first = total;
    total += static_cast<int>(n.value);
    if (!terminators.empty()) {
      for (int i = first; i < total; ++i)
        if (terminators.find(buffer[i]) != std::string::npos) return total;
    }
    if (stop_count != kNone && total >= stop_count) break;
  }
  // -1 only when a failure left no bytes at all. Otherwise the bytes read so far are returned.
  return failed && total == 0 ? -1 : total;
}

int SerialCommImp::GetBaudRate() {
  termios line{};
  if (!sys::TcGetAttr(fd_, line).ok()) return 0;
  const speed_t speed = cfgetospeed(&line);
  for (const Rate& rate : kRates)
    if (rate.speed == speed) return rate.baud;
  return 0;
}

bool SerialCommImp::SetBaudRate(int baud) {
  const Rate* wanted = nullptr;
  for (const Rate& rate : kRates)
    if (rate.baud == baud) wanted = &rate;
  if (wanted == nullptr) return false;
  termios line{};
  if (!sys::TcGetAttr(fd_, line).ok()) return false;
  // A line already at the wanted speed both ways is left untouched.
  if (cfgetospeed(&line) == wanted->speed && cfgetispeed(&line) == wanted->speed) return true;
  cfsetispeed(&line, wanted->speed);
  cfsetospeed(&line, wanted->speed);
  if (!sys::TcSetAttr(fd_, TCSANOW, line).ok()) return false;
  // tcsetattr succeeds when any part of the request applied: read it back.
  termios check{};
  return sys::TcGetAttr(fd_, check).ok() && cfgetospeed(&check) == wanted->speed;
}

bool SerialCommImp::GetLines(int& lines) {
  int status = 0;
  if (!sys::Ioctl(fd_, TIOCMGET, &status).ok()) return false;
  int bits = 0;
  if (status & TIOCM_CAR) bits |= kDcd;
  if (status & TIOCM_DSR) bits |= kDsr;
  if (status & TIOCM_CTS) bits |= kCts;
  if (status & TIOCM_RNG) bits |= kRi;
  // The output lines come from the stored state, not from the ioctl.
  if (dtr_) bits |= kDtr;
  if (rts_) bits |= kRts;
  if (txd_) bits |= kTxd;
  lines = bits;
  return true;
}

bool SerialCommImp::SetLines(int mask, bool on) {
  if (mask & kNotDrivable) return false;
  const unsigned long change = on ? TIOCMBIS : TIOCMBIC;
  if (mask & kDtr) {
    int bit = TIOCM_DTR;
    // If DTR changes and RTS then fails, the call returns false with DTR already changed.
    if (!sys::Ioctl(fd_, change, &bit).ok()) return false;
    dtr_ = on;
  }
  if (mask & kRts) {
    int bit = TIOCM_RTS;
    if (!sys::Ioctl(fd_, change, &bit).ok()) return false;
    rts_ = on;
  }
  if (mask & kTxd) {
    // TxD "on" is the break condition: the line held at space.
    if (!sys::Ioctl(fd_, on ? TIOCSBRK : TIOCCBRK, nullptr).ok()) return false;
    txd_ = on;
  }
  return true;
}

}  // namespace veltrix::rs232::posix
