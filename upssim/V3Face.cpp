/*
 * Implements the v3 face in two layers. Receive runs the block transport byte by byte: it collects
 * request blocks, verifies each with the configured check function, acknowledges or refuses it,
 * and after the last block hands the whole request to Answer. The reply is then split into blocks,
 * each sent only after the host acknowledges the one before. Answer decodes the command byte,
 * applies writes to the model or builds query payloads from it, and returns none for anything it
 * refuses, which Receive turns into a refusal. Changed shares the seen_ fields with the
 * constructor so each setting change is reported once.
 */
#include "upssim/V3Face.h"

#include <algorithm>

#include "ups/protocol/v3/CheckFunction.h"
#include "ups/protocol/v3/Transport.h"

namespace veltrix::upssim {
namespace {

using ups::protocol::v3::CheckFunction;
using ups::protocol::v3::Transport;

constexpr int kNone = 0xFFFF;
constexpr char kModelName[] = "Ambervale V3 UPS";  // 16 bytes, the field's size
constexpr char kFirmware[] = "3.10";
constexpr char kSerialNumber[] = "AV3S00000001";

// Commands the face answers (queries) or takes (writes).
bool Listed(int command) {
  if (command >= 0 && command <= 11) return true;
  if (command >= 29 && command <= 35) return true;
  if (command == 37 || command == 39 || command == 40 || command == 62 || command == 63) return true;
  return command >= 128 && command <= 136 ? true : command >= 192 && command <= 199;
}

// Clamped to 0..65535 and sent low byte first: 1500 becomes 0xDC 0x05, and a negative value
// becomes two zero bytes.
std::string Le16(int value) {
  value = std::clamp(value, 0, 0xFFFF);
  return std::string{static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

// Text longer than 16 bytes is cut and shorter text is padded with NUL bytes.
std::string Text16(const std::string& text) {
  std::string field = text.substr(0, 16);
  field.resize(16, '\0');
  return field;
}

// Seconds to whole minutes, rounded up; none stays none.
int Minutes(int seconds) { return seconds == UpsModel::kNoCountdown ? kNone : (seconds + 59) / 60; }

}  // namespace

V3Face::V3Face(UpsModel& model, int check)
    : model_(model),
      check_(check),
      seen_low_(model.LowTransfer()),
      seen_high_(model.HighTransfer()),
      seen_limit_(model.CapacityLimit()),
      seen_time_limit_(model.TimeLimit()),
      seen_alarm_(model.Alarm()) {}

bool V3Face::Supports(int command) const { return Listed(command); }

void V3Face::Reset() {
  block_.clear();
  request_.clear();
  request_length_ = 0;
  reply_.clear();
  sent_ = 0;
}

std::string V3Face::Receive(const std::string& bytes) {
  const std::string ack(1, static_cast<char>(Transport::kAck));
  const std::string nak(1, static_cast<char>(Transport::kNak));
  std::string out;
  for (char c : bytes) {
    const auto b = static_cast<std::uint8_t>(c);
    // While a reply is outstanding, ACK moves to the next block or ends the reply after the last,
    // NAK resends the current block, and any other byte abandons the reply and becomes the first
    // byte of a new request.
    if (!reply_.empty()) {
      if (b == Transport::kAck) {
        if (++sent_ >= reply_.size()) {
          reply_.clear();
          sent_ = 0;
        } else {
          out += reply_[sent_];
        }
        continue;
      }
      if (b == Transport::kNak) {
        out += reply_[sent_];
        continue;
      }
      reply_.clear();  // the host gave the reply up: a new request begins
      sent_ = 0;
    }
    block_.push_back(c);
    const auto header = static_cast<std::uint8_t>(block_[0]);
    // The length in the low six bits is taken from the first block of a request; later blocks must
    // repeat it.
    if (request_.empty()) request_length_ = header & 0x3F;
    // A header with bit 7 set or a zero length cannot start a request block, so the byte is
    // dropped without a reply.
    if ((header & 0x80) != 0 || request_length_ == 0) {
      block_.clear();
      continue;
    }
    const std::size_t remaining = request_length_ > request_.size() ? request_length_ - request_.size() : 0;
    // A block holds at most kBlockPayload data bytes and is complete at header, data and check
    // byte, so n + 2 bytes.
    const std::size_t n = std::min<std::size_t>(Transport::kBlockPayload, remaining);
    if (block_.size() < n + 2) continue;
    const bool last = remaining <= Transport::kBlockPayload;
    const auto* data = reinterpret_cast<const std::uint8_t*>(block_.data());
    // Good only when the last-block bit (0x40) matches whether the remaining length fits this
    // block, the length field matches the request's, and the check over header and data equals the
    // final byte.
    const bool good = n > 0 && ((header & 0x40) != 0) == last && (header & 0x3F) == request_length_ &&
                      CheckFunction::Compute(check_, data, n + 1) == data[n + 1];
    if (!good) {
      // A bad block is refused and dropped, but request_ keeps the earlier good blocks so the host
      // resends only this one.
      out += nak;
      block_.clear();
      continue;
    }
    request_ += block_.substr(1, n);
    block_.clear();
    if (!last) {
      out += ack;
      continue;
    }
    const std::optional<std::string> answer = Answer(request_);
    request_.clear();
    if (!answer) {
      out += nak;
      continue;
    }
    out += ack;
    // Each block carries its last flag; with 8-byte blocks a 16-byte answer goes out as two, only
    // the second flagged last. A write's empty answer makes no blocks, so the host sees only the
    // acknowledgement.
    for (std::size_t at = 0; at < answer->size(); at += Transport::kBlockPayload) {
      const std::string chunk = answer->substr(at, Transport::kBlockPayload);
      reply_.push_back(Transport::EncodeReplyBlock(chunk, at + Transport::kBlockPayload >= answer->size(), check_));
    }
    // Only the first block goes out now; the rest wait for the host's ACK.
    if (!reply_.empty()) out += reply_[0];
  }
  return out;
}

std::string V3Face::Changed() {
  std::string list;
  // Each code is the query that reads that setting back: 128 alarm, 129 capacity limit, 130 time
  // limit, 131 low and 132 high transfer.
  if (model_.Alarm() != seen_alarm_) list.push_back(static_cast<char>(128));
  if (model_.CapacityLimit() != seen_limit_) list.push_back(static_cast<char>(129));
  if (model_.TimeLimit() != seen_time_limit_) list.push_back(static_cast<char>(130));
  if (model_.LowTransfer() != seen_low_) list.push_back(static_cast<char>(131));
  if (model_.HighTransfer() != seen_high_) list.push_back(static_cast<char>(132));
  seen_alarm_ = model_.Alarm();
  seen_limit_ = model_.CapacityLimit();
  seen_time_limit_ = model_.TimeLimit();
  seen_low_ = model_.LowTransfer();
  seen_high_ = model_.HighTransfer();
  // With nothing changed the notice is a single NUL byte rather than an empty payload.
  if (list.empty()) list.push_back('\0');
  return list;
}

std::optional<std::string> V3Face::Answer(const std::string& request) {
  if (request.empty()) return std::nullopt;
  const int command = static_cast<std::uint8_t>(request[0]);
  if (!Listed(command)) return std::nullopt;
  const std::string echo(1, request[0]);
  if (command >= 192) {
    // 192, 193 and 197 take one value byte, the rest two, low byte first; "\xC3\xA5\x00" sets the
    // low transfer to 165.
    const std::size_t width = (command == 192 || command == 193 || command == 197) ? 1 : 2;
    if (request.size() != 1 + width) return std::nullopt;
    int value = static_cast<std::uint8_t>(request[1]);
    if (width == 2) value |= static_cast<std::uint8_t>(request[2]) << 8;
    bool ok = false;
    switch (command) {
      case 192: ok = model_.SetAlarm(value); break;
      case 193: ok = model_.SetCapacityLimit(value); break;
      case 194: ok = model_.SetTimeLimit(value); break;
      case 195: ok = model_.SetLowTransfer(value); break;
      case 196: ok = model_.SetHighTransfer(value); break;
      case 197:
        ok = true;
        if (value == 0) model_.ResetTest();
        else if (value == 1) model_.StartTest(UpsModel::TestKind::kQuick);
        else if (value == 2) model_.StartTest(UpsModel::TestKind::kDeep);
        else if (value == 3) model_.AbortTest();
        else ok = false;
        break;
      // Delays arrive in minutes and are kept in seconds, so 1 gives 60; 0xFFFF means no
      // countdown.
      case 198: ok = model_.SetShutdownDelay(value == kNone ? UpsModel::kNoCountdown : value * 60); break;
      case 199: ok = model_.SetStartupDelay(value == kNone ? UpsModel::kNoCountdown : value * 60); break;
      default: break;
    }
    // Success answers an empty payload and a model refusal answers none, so the host sees
    // acknowledgement or refusal.
    return ok ? std::optional<std::string>(std::string()) : std::nullopt;
  }
  if (request.size() != 1) return std::nullopt;
  if (command <= 7) {
    std::string bitmap(4, '\0');
    // Query c reports commands 32c to 32c+31, one bit each, least significant bit first within
    // each byte; query 1 sets bits only for 32 to 35, 37, 39, 40, 62 and 63.
    for (int i = 0; i < 32; ++i)
      if (Listed(32 * command + i)) bitmap[static_cast<std::size_t>(i / 8)] |= static_cast<char>(1 << (i % 8));
    return bitmap;
  }
  const int nominal = UpsModel::kNominalVoltage;
  int status = 0;
  switch (command) {
    case 8: return std::string("QXPROT3");
    case 9: return Changed();
    case 10: return std::string(1, '\x03');
    case 11:
      // The transfer ranges as distances from the nominal voltage, one byte each: high minimum and
      // maximum above it, then low maximum and minimum below it.
      return std::string{static_cast<char>(UpsModel::kHighTransferMin - nominal),
                         static_cast<char>(UpsModel::kHighTransferMax - nominal),
                         static_cast<char>(nominal - UpsModel::kLowTransferMax),
                         static_cast<char>(nominal - UpsModel::kLowTransferMin)};
    case 29: return Text16(kModelName);
    case 30: return Text16(kFirmware);
    case 31: return Text16(kSerialNumber);
    case 32: return echo + static_cast<char>(model_.Capacity()) + Le16(model_.BatteryMillivolts());
    case 33: return echo + Le16(model_.Runtime());
    case 34:
      if (model_.AcPresent()) status |= 0x01;
      if (model_.Charging()) status |= 0x02;
      if (model_.Discharging()) status |= 0x04;
      if (model_.FullyCharged()) status |= 0x08;
      if (model_.TimeLimitExpired()) status |= 0x10;
      if (model_.BelowCapacityLimit()) status |= 0x20;
      return echo + static_cast<char>(status);
    case 35: return echo + Le16(model_.InputVoltage()) + Le16(model_.OutputVoltage());
    case 37: return echo + static_cast<char>(std::clamp(model_.Load(), 0, 255));
    // Load is a percentage of the rating, so 25 % of 900 W gives 225.
    case 39: return echo + Le16(model_.Load() * kRatedPower / 100);
    case 40:
      if (model_.Overload()) status |= 0x01;
      if (model_.Boost()) status |= 0x02;
      if (model_.Buck()) status |= 0x04;
      return echo + static_cast<char>(status);
    case 62: return echo + Le16(kRatedPower) + Le16(kRatedSecond);
    case 63: return echo + Le16(kRatedBatteryMv);
    case 128: return echo + static_cast<char>(model_.Alarm());
    case 129: return echo + static_cast<char>(model_.CapacityLimit());
    case 130: return echo + Le16(model_.TimeLimit());
    case 131: return echo + Le16(model_.LowTransfer());
    case 132: return echo + Le16(model_.HighTransfer());
    case 133: return echo + static_cast<char>(model_.TestResult());
    // Delays go back in whole minutes rounded up, so 61 s reads as 2 and no countdown as 0xFFFF.
    case 134: return echo + Le16(Minutes(model_.ShutdownDelay()));
    case 135: return echo + Le16(Minutes(model_.StartupDelay()));
    case 136: return echo + Le16(nominal);
    default: break;
  }
  return std::nullopt;
}

}  // namespace veltrix::upssim
