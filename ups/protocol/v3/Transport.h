#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "rs232/Comm.h"
#include "ups/protocol/v3/CheckFunction.h"
#include "ups/protocol/v3/Responser.h"

namespace veltrix::ups::protocol::v3 {

// The v3 block transport on a channel. A request goes out in blocks of up to
// 8 bytes, each a header (bit 6 on the last block, bits 5..0 the request's
// length modulo 64), the bytes and a check byte; the UPS acknowledges each
// (kAck) or refuses it (kNak: sent again, twice in all). The reply comes in
// blocks of a header (bit 7: check byte not verified, bit 6: last block,
// bits 5..0: payload length L), L bytes and a check byte, exactly L + 2
// bytes; the host acknowledges each good block and refuses a bad one (two
// tries per block). A UPS may answer the last request block with its reply
// at once, without an acknowledgement. A reply is at most kMaxReply bytes:
// a UPS that sends more is refused (error kBadLength).
//
// Exchanges are paced: 20 ms after the end of the previous one, 250 ms
// after the last success when the previous one failed. Creating the
// transport sets the channel's read time-out to 50 ms.
//
// Plain object on the channel's thread; the clock and the pause are the
// caller's (tests pass virtual ones).
class Transport {
 public:
  static constexpr std::uint8_t kAck = 0x40;
  static constexpr std::uint8_t kNak = 0xC0;
  static constexpr int kBlockPayload = 8;
  static constexpr int kTries = 2;
  static constexpr int kReadTimeoutMs = 50;
  static constexpr int kAnswerWaitMs = 100;
  static constexpr int kPaceMs = 20;
  static constexpr int kPaceAfterFailureMs = 250;
  static constexpr std::size_t kMaxReply = 64;

  enum Error : int {
    kOk = 0,
    kNoAnswer = 1,
    kUnexpectedAnswer = 2,
    kBadCheck = 3,
    kBadLength = 4,
    kShortWrite = 5,
    kNotAccepted = 6,
    kRefused = 7,
  };

  using Clock = std::function<std::uint64_t()>;    // milliseconds, monotonic
  using Pause = std::function<void(int ms)>;

  // Null clock and pause: the steady clock and a sleep.
  explicit Transport(rs232::Comm& comm, int check = CheckFunction::kCrc8, Clock clock = {}, Pause pause = {});

  // Sends `request` and, when `responser` expects one, receives and parses
  // the reply. False with GetError telling why.
  bool Transact(const std::string& request, Responser& responser);

  void SetCheck(int number) { check_ = number; }
  int GetCheck() const { return check_; }
  int GetError() const { return error_; }
  void SetAnswerWithoutAck(bool may) { answer_without_ack_ = may; }

  // One request block as it goes on the wire (for the virtual UPS and tests).
  static std::string EncodeBlock(const std::string& request, std::size_t offset, int check);
  // One reply block carrying `payload` (at most 63 bytes).
  static std::string EncodeReplyBlock(const std::string& payload, bool last, int check);

 private:
  // Reads until bytes come or kAnswerWaitMs pass.
  std::string ReadAnswer();
  bool Send(const std::string& bytes);
  bool Fail(int error);

  rs232::Comm& comm_;
  int check_;
  Clock clock_;
  Pause pause_;
  bool answer_without_ack_ = true;
  int error_ = kOk;
  std::uint64_t last_success_ms_ = 0;
  bool failed_ = false;
};

}  // namespace veltrix::ups::protocol::v3
