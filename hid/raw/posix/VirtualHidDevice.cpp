/*
 * Acts as the client end of a device served over a local SOCK_SEQPACKET socket. It opens two
 * connections, each named by a one-byte hello: a control connection that carries one request and
 * one reply at a time, and an interrupt connection that the I/O thread drains for input reports.
 * Every control request goes through Transact, which holds the lock for the whole exchange and,
 * after a timeout or failed exchange, drops the control connection so that the next request
 * reconnects. A hang-up on either connection sets removed_, and once set every call returns
 * kRemoved without touching the socket again.
 */
#include "hid/raw/posix/VirtualHidDevice.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <utility>

#include "hid/raw/VirtualDeviceProtocol.h"
#include "system/ScopedLock.h"
#include "system/System.h"
#include "system/posix/Syscall.h"

namespace veltrix::hid::posix {

namespace sys = system::posix::sys;
using Protocol = VirtualDeviceProtocol;

namespace {

// Exchange's result; Transact maps kClosed to removal, and both kTimeout and kFailed to dropping
// the control connection.
enum class Outcome {
  kReply,    // one reply arrived
  kTimeout,  // no reply within the time
  kClosed,   // the device closed the connection
  kFailed,   // the exchange failed otherwise (an oversize reply, a socket error)
};

// These errno values mean the peer is gone, which Transact and ReadInputReport turn into removal
// rather than a plain failure.
bool IsHangUp(int error) { return error == EPIPE || error == ECONNRESET || error == ENOTCONN; }

// Gives the directory part of a socket path, for example "a/b" gives "a", "/b" gives "/" and "b"
// gives ".".
std::string Folder(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The device speaks for a UPS and can make this host shut down, so only a
// process of a trusted user may serve it.
bool IsTrustedPeer(int fd, const std::string& path) {
  auto peer = sys::PeerCredentials(fd);
  if (!peer.ok()) return false;
  // A peer running as root, or as the same effective user as this process, is accepted without
  // looking at the filesystem.
  if (peer.value.uid == 0 || peer.value.uid == sys::GetEffectiveUserId()) return true;
  // Any other peer is accepted only if it owns the directory that holds the socket; a failed stat
  // rejects it.
  auto folder = sys::StatPath(Folder(path));
  return folder.ok() && folder.value.st_uid == peer.value.uid;
}

// Opens one connection and names its role with the hello packet.
sys::Result<int> Connect(const std::string& path, std::uint8_t hello) {
  // SOCK_NONBLOCK is needed because Exchange relies on EAGAIN plus poll to enforce its deadline.
  auto fd = sys::ConnectLocal(path, SOCK_SEQPACKET | SOCK_NONBLOCK);
  if (!fd.ok()) return fd;
  if (!IsTrustedPeer(fd.value, path)) {
    sys::Close(fd.value);
    return sys::Result<int>{-1, EACCES};
  }
  // The hello is sent before anything else, because the server sorts each new connection into
  // control or interrupt by this first byte.
  auto sent = sys::Send(fd.value, &hello, 1, MSG_DONTWAIT);
  if (!sent.ok()) {
    sys::Close(fd.value);
    return sys::Result<int>{-1, sent.error};
  }
  return fd;
}

// Sends one request and takes one reply packet, within `timeout_ms` in all.
Outcome Exchange(int fd, const std::vector<std::uint8_t>& request, std::vector<std::uint8_t>& reply,
                 int timeout_ms) {
  using Clock = std::chrono::steady_clock;
  // One deadline covers both sending and receiving, so a slow send leaves less time for the reply.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  // Clamped at 0, so once the deadline has passed the next poll returns at once with no events and
  // the caller gets kTimeout.
  auto left = [&deadline]() {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return ms > 0 ? static_cast<int>(ms) : 0;
  };

  // The send is retried only on EAGAIN, after poll reports room to write. A hang-up gives kClosed
  // and any other error gives kFailed.
  for (;;) {
    auto sent = sys::Send(fd, request.data(), request.size(), MSG_DONTWAIT);
    if (sent.ok()) break;
    if (IsHangUp(sent.error)) return Outcome::kClosed;
    if (sent.error != EAGAIN) return Outcome::kFailed;
    pollfd state{fd, POLLOUT, 0};
    auto polled = sys::Poll(&state, 1, left());
    if (!polled.ok()) return Outcome::kFailed;
    if (polled.value == 0) return Outcome::kTimeout;
  }

  // The buffer is sized to the largest packet. A reply whose true length comes back larger was cut
  // short and is rejected below.
  reply.resize(Protocol::kMaxPacket);
  for (;;) {
    pollfd state{fd, POLLIN, 0};
    auto polled = sys::Poll(&state, 1, left());
    if (!polled.ok()) return Outcome::kFailed;
    if (polled.value == 0) return Outcome::kTimeout;
    // MSG_TRUNC answers the packet's full length, so an oversize one shows.
    auto got = sys::Receive(fd, reply.data(), reply.size(), MSG_DONTWAIT | MSG_TRUNC);
    if (!got.ok()) {
      // Poll can report readable even though the receive then finds nothing, so the loop waits
      // again within the same deadline.
      if (got.error == EAGAIN) continue;
      return IsHangUp(got.error) ? Outcome::kClosed : Outcome::kFailed;
    }
    // A zero-length read is taken as the peer closing, which the caller treats as the device being
    // unplugged.
    if (got.value == 0) return Outcome::kClosed;
    if (static_cast<std::size_t>(got.value) > reply.size()) return Outcome::kFailed;
    reply.resize(static_cast<std::size_t>(got.value));
    return Outcome::kReply;
  }
}

// Reads a little-endian 16-bit value. For example, bytes 0x34 and 0x12 give 0x1234.
std::uint16_t Little16(const std::uint8_t* bytes) { return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8)); }

// [vendor u16][product u16][version u16][product string...]
bool ParseInfo(const std::vector<std::uint8_t>& payload, HidAttributes& attributes, std::string* product) {
  // Six bytes hold the three u16 fields. Anything after them is the product name, which may be
  // empty.
  if (payload.size() < 6) return false;
  attributes.vendor_id = Little16(&payload[0]);
  attributes.product_id = Little16(&payload[2]);
  attributes.version = Little16(&payload[4]);
  // A null `product` lets GetAttributes skip the name.
  if (product != nullptr) product->assign(payload.begin() + 6, payload.end());
  return true;
}

}  // namespace

// static
std::unique_ptr<VirtualHidDevice> VirtualHidDevice::Open(const std::string& path, int reply_timeout_ms) {
  // The control connection is opened first. If the interrupt connection then fails, the control fd
  // is closed so nothing leaks.
  auto control = Connect(path, Protocol::kHelloControl);
  if (!control.ok()) return nullptr;
  auto interrupt = Connect(path, Protocol::kHelloInterrupt);
  if (!interrupt.ok()) {
    sys::Close(control.value);
    return nullptr;
  }
  // Raising the timeout to at least 1 ms means zero or a negative value still gives Exchange a
  // deadline slightly in the future.
  return std::unique_ptr<VirtualHidDevice>(
      new VirtualHidDevice(path, control.value, interrupt.value, std::max(reply_timeout_ms, 1)));
}

// static
bool VirtualHidDevice::ReadInfo(const std::string& path, HidAttributes& attributes, std::string& product) {
  // ReadInfo uses a temporary control connection, closed before parsing, so an open
  // VirtualHidDevice on the same path is not disturbed.
  auto control = Connect(path, Protocol::kHelloControl);
  if (!control.ok()) return false;
  std::vector<std::uint8_t> reply;
  Outcome outcome = Exchange(control.value, {Protocol::kGetInfo}, reply, kDefaultReplyTimeoutMs);
  sys::Close(control.value);
  // Byte 0 of the reply is the status. The identity follows only when it is kOk.
  if (outcome != Outcome::kReply || reply.empty() || reply[0] != Protocol::kOk) return false;
  // The fields are parsed into locals, so `attributes` and `product` are left untouched on every
  // failure.
  HidAttributes read;
  std::string name;
  if (!ParseInfo(std::vector<std::uint8_t>(reply.begin() + 1, reply.end()), read, &name)) return false;
  attributes = read;
  product = std::move(name);
  return true;
}

// input_ is sized to kMaxPacket so that ReadInputReport can detect an oversize packet by comparing
// the MSG_TRUNC length with it.
VirtualHidDevice::VirtualHidDevice(std::string path, int control, int interrupt, int reply_timeout_ms)
    : path_(std::move(path)),
      interrupt_(interrupt),
      reply_timeout_ms_(reply_timeout_ms),
      lock_(system::System::Instance().CreateMutex()),
      control_(control),
      input_(Protocol::kMaxPacket) {}

VirtualHidDevice::~VirtualHidDevice() {
  // control_ is -1 if a timeout dropped the connection and no request has reconnected since.
  if (control_ >= 0) sys::Close(control_);
  sys::Close(interrupt_);
}

// Removal is permanent: nothing ever sets removed_ back to false.
HidStatus VirtualHidDevice::MarkRemoved() {
  removed_ = true;
  return HidStatus::kRemoved;
}

HidStatus VirtualHidDevice::Transact(const std::vector<std::uint8_t>& request, std::vector<std::uint8_t>& payload) {
  // Holding the lock across the whole exchange keeps concurrent callers from reading each other's
  // replies off the shared control connection.
  system::ScopedLock hold(*lock_);
  if (removed_) return HidStatus::kRemoved;
  if (control_ < 0) {
    // The control connection was dropped after a lost reply. Unplugging
    // hangs up the interrupt connection too; a new connection must not reach
    // a device plugged in again under the same name.
    pollfd state{interrupt_, 0, 0};
    auto polled = sys::Poll(&state, 1, 0);
    // A poll with no events requested still reports POLLHUP, POLLERR and POLLNVAL, so this checks
    // for a hang-up on the interrupt connection without consuming any data.
    if (polled.ok() && (state.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return MarkRemoved();
    auto fd = Connect(path_, Protocol::kHelloControl);
    if (!fd.ok()) {
      // A missing socket file or a refused connection means the device is gone. Other errors,
      // including EACCES from the peer check, fail only this call, and the next call tries to
      // connect again.
      return fd.error == ENOENT || fd.error == ECONNREFUSED ? MarkRemoved() : HidStatus::kFailed;
    }
    control_ = fd.value;
  }

  std::vector<std::uint8_t> reply;
  // The switch covers every Outcome, so control passes below only with a reply in hand.
  switch (Exchange(control_, request, reply, reply_timeout_ms_)) {
    case Outcome::kReply:
      break;
    case Outcome::kClosed:
      return MarkRemoved();
    case Outcome::kTimeout:
    case Outcome::kFailed:
      // A reply may still come; it would be taken for the answer to the next
      // request. A new connection starts clean.
      sys::Close(control_);
      control_ = -1;
      return HidStatus::kFailed;
  }
  // kRefused, or a status the protocol does not know.
  if (reply.empty() || reply[0] != Protocol::kOk) return HidStatus::kFailed;
  // The payload is everything after the status byte and may be empty.
  payload.assign(reply.begin() + 1, reply.end());
  return HidStatus::kOk;
}

HidStatus VirtualHidDevice::GetAttributes(HidAttributes& attributes) {
  std::vector<std::uint8_t> payload;
  // The identity reply carries a product name, but only the three numeric fields are kept here.
  HidStatus status = Transact({Protocol::kGetInfo}, payload);
  if (status != HidStatus::kOk) return status;
  HidAttributes read;
  if (!ParseInfo(payload, read, nullptr)) return HidStatus::kFailed;
  attributes = read;
  return HidStatus::kOk;
}

HidStatus VirtualHidDevice::GetReportDescriptor(std::vector<std::uint8_t>& descriptor) {
  std::vector<std::uint8_t> payload;
  HidStatus status = Transact({Protocol::kGetDescriptor}, payload);
  if (status == HidStatus::kOk) descriptor = std::move(payload);
  return status;
}

HidStatus VirtualHidDevice::GetReport(std::uint8_t command, std::uint8_t* buffer, std::size_t size,
                                      std::size_t& received) {
  // received is zeroed first so that every failure path leaves it at 0.
  received = 0;
  if (removed_) return HidStatus::kRemoved;
  if (buffer == nullptr || size == 0) return HidStatus::kFailed;
  // The requested room is capped at what fits in one reply packet after the status byte.
  const std::size_t length = std::min<std::size_t>(size, Protocol::kMaxPacket - 1);
  // The caller puts the report ID in buffer[0], as with hidraw-style report calls.
  const std::uint8_t id = buffer[0];
  std::vector<std::uint8_t> payload;
  // The request is [command][report ID][room, low byte][room, high byte]. For example, a room of
  // 300 encodes as 0x2C, 0x01.
  HidStatus status = Transact({command, id, static_cast<std::uint8_t>(length & 0xFF),
                               static_cast<std::uint8_t>(length >> 8)},
                              payload);
  if (status != HidStatus::kOk) return status;
  // Another report than the one asked for, or more than fits, is not taken.
  if (payload.empty() || payload.size() > size || payload[0] != id) return HidStatus::kFailed;
  std::copy(payload.begin(), payload.end(), buffer);
  received = payload.size();
  return HidStatus::kOk;
}

HidStatus VirtualHidDevice::PutReport(std::uint8_t command, const std::uint8_t* buffer, std::size_t size) {
  if (removed_) return HidStatus::kRemoved;
  // The command byte plus the report must fit in one packet. Larger reports are rejected before
  // anything is sent.
  if (buffer == nullptr || size == 0 || size + 1 > Protocol::kMaxPacket) return HidStatus::kFailed;
  std::vector<std::uint8_t> request;
  request.reserve(size + 1);
  request.push_back(command);
  request.insert(request.end(), buffer, buffer + size);
  std::vector<std::uint8_t> payload;
  return Transact(request, payload);
}

HidStatus VirtualHidDevice::GetFeatureReport(std::uint8_t* buffer, std::size_t size, std::size_t& received) {
  return GetReport(Protocol::kGetFeature, buffer, size, received);
}

HidStatus VirtualHidDevice::SetFeatureReport(const std::uint8_t* buffer, std::size_t size) {
  return PutReport(Protocol::kSetFeature, buffer, size);
}

HidStatus VirtualHidDevice::GetInputReport(std::uint8_t* buffer, std::size_t size, std::size_t& received) {
  return GetReport(Protocol::kGetInput, buffer, size, received);
}

HidStatus VirtualHidDevice::WriteOutputReport(const std::uint8_t* buffer, std::size_t size) {
  return PutReport(Protocol::kWriteOutput, buffer, size);
}

int VirtualHidDevice::GetInputDescriptor() const { return interrupt_; }

HidStatus VirtualHidDevice::ReadInputReport(std::uint8_t* buffer, std::size_t size, std::size_t& received) {
  received = 0;
  if (removed_) return HidStatus::kRemoved;
  if (buffer == nullptr || size == 0) return HidStatus::kFailed;
  for (;;) {
    // This never blocks. MSG_TRUNC returns the packet's full length even when the packet was cut
    // to fit input_.
    auto got = sys::Receive(interrupt_, input_.data(), input_.size(), MSG_DONTWAIT | MSG_TRUNC);
    if (!got.ok()) {
      // No pending packet counts as success with received == 0. The caller waits on
      // GetInputDescriptor before reading again.
      if (got.error == EAGAIN) return HidStatus::kOk;
      return IsHangUp(got.error) ? MarkRemoved() : HidStatus::kFailed;
    }
    // A zero-length read on the interrupt connection is taken as the device closing it.
    if (got.value == 0) return MarkRemoved();
    const auto length = static_cast<std::size_t>(got.value);
    // An oversize packet arrived cut short; it is dropped.
    if (length > input_.size()) return HidStatus::kFailed;
    // Packets other than input reports carry nothing for this side.
    if (length < 2 || input_[0] != Protocol::kInputReport) continue;
    // The receive has already consumed the packet, so a report too big for the caller's buffer is
    // lost and the next call reads the following packet.
    if (length - 1 > size) return HidStatus::kFailed;
    // The leading packet-type byte is stripped, so the buffer starts with the report ID.
    std::copy(input_.begin() + 1, input_.begin() + static_cast<std::ptrdiff_t>(length), buffer);
    received = length - 1;
    return HidStatus::kOk;
  }
}

// The index must fit in the request's single byte. Out-of-range indexes, refusals, removal and
// failures all give an empty string.
std::string VirtualHidDevice::GetIndexedString(int index) {
  // Index 0 names the language table, not a string.
  if (index <= 0 || index > 255) return std::string();
  std::vector<std::uint8_t> payload;
  if (Transact({Protocol::kGetString, static_cast<std::uint8_t>(index)}, payload) != HidStatus::kOk) {
    return std::string();
  }
  return std::string(payload.begin(), payload.end());
}

}  // namespace veltrix::hid::posix
