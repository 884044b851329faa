/*
 * Runs one v3 exchange at a time over an rs232 channel. Transact first waits out the pace since
 * the last success, then sends the request in check-summed blocks, each awaiting an
 * acknowledgement. It then gathers reply blocks, acknowledging or refusing each, and hands the
 * joined payload to the responser. Fail stores the error and a failed flag, which selects the
 * longer pace next time.
 */
#include "ups/protocol/v3/Transport.h"

#include <chrono>
#include <thread>
#include <utility>

namespace veltrix::ups::protocol::v3 {
namespace {

std::uint64_t SteadyMs() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

const std::uint8_t* Bytes(const std::string& text) { return reinterpret_cast<const std::uint8_t*>(text.data()); }

}  // namespace

Transport::Transport(rs232::Comm& comm, int check, Clock clock, Pause pause)
    : comm_(comm), check_(check), clock_(std::move(clock)), pause_(std::move(pause)) {
  // Defaults apply when the caller gives none; the read time-out is set once, here.
  if (!clock_) clock_ = &SteadyMs;
  if (!pause_) pause_ = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
  comm_.SetReadTimeout(kReadTimeoutMs);
}

// static
std::string Transport::EncodeBlock(const std::string& request, std::size_t offset, int check) {
  const std::size_t length = std::min<std::size_t>(kBlockPayload, request.size() - offset);
  // Bits 5..0 hold the whole request's length modulo 64, not the block's, so both blocks of a
  // 10-byte request carry 10: 0x0A first, then 0x4A with the last-block bit.
  const bool last = offset + length >= request.size();
  std::string block(1, static_cast<char>((last ? 0x40 : 0) | (request.size() & 0x3F)));
  block += request.substr(offset, length);
  block.push_back(static_cast<char>(CheckFunction::Compute(check, Bytes(block), block.size())));
  return block;
}

// static
std::string Transport::EncodeReplyBlock(const std::string& payload, bool last, int check) {
  // Here bits 5..0 are this block's own payload length.
  std::string block(1, static_cast<char>((last ? 0x40 : 0) | (payload.size() & 0x3F)));
  block += payload;
  block.push_back(static_cast<char>(CheckFunction::Compute(check, Bytes(block), block.size())));
  return block;
}

bool Transport::Fail(int error) {
  error_ = error;
  failed_ = true;
  return false;
}

bool Transport::Send(const std::string& bytes) {
  // A partial write counts as a failure.
  return comm_.Write(bytes.data(), static_cast<int>(bytes.size())) == static_cast<int>(bytes.size());
}

std::string Transport::ReadAnswer() {
  const std::uint64_t start = clock_();
  char buffer[128];
  // Polls ReadUntil, each call bounded by the read time-out, and returns the first bytes that
  // come. A read error, or more than kAnswerWaitMs since the start, gives an empty string, which
  // callers read as no answer.
  for (;;) {
    const int n = comm_.ReadUntil(buffer, sizeof buffer, rs232::Comm::kNone, rs232::Comm::kNone);
    if (n > 0) return std::string(buffer, static_cast<std::size_t>(n));
    if (n < 0 || clock_() - start > static_cast<std::uint64_t>(kAnswerWaitMs)) return {};
  }
}

bool Transport::Transact(const std::string& request, Responser& responser) {
  // Pacing.
  const std::uint64_t gap = failed_ ? kPaceAfterFailureMs : kPaceMs;
  const std::uint64_t now = clock_();
  if (last_success_ms_ != 0 && now < last_success_ms_ + gap) pause_(static_cast<int>(last_success_ms_ + gap - now));
  failed_ = false;
  error_ = kOk;
  // An empty request has no block to send.
  if (request.empty()) return Fail(kShortWrite);

  // The request, block by block.
  std::string early;  // reply bytes that came instead of, or after, the last acknowledgement
  for (std::size_t offset = 0; offset < request.size(); offset += kBlockPayload) {
    const std::string block = EncodeBlock(request, offset, check_);
    const bool last = offset + kBlockPayload >= request.size();
    bool accepted = false;
    for (int attempt = 0; attempt < kTries && !accepted; ++attempt) {
      if (!Send(block)) return Fail(kShortWrite);
      const std::string answer = ReadAnswer();
      if (answer.empty()) return Fail(kNoAnswer);
      const auto first = static_cast<std::uint8_t>(answer[0]);
      if (first == kAck) {
        accepted = true;
        // Bytes after the last block's acknowledgement are the start of the reply.
        if (last) early = answer.substr(1);
      } else if (first == kNak) {
        continue;
      } else if (last && answer_without_ack_) {
        accepted = true;
        early = answer;
      } else {
        return Fail(kUnexpectedAnswer);
      }
    }
    if (!accepted) return Fail(kRefused);
  }
  if (!responser.ExpectsReply()) {
    last_success_ms_ = clock_();
    return true;
  }

  // The reply, block by block.
  std::string payload;
  for (;;) {
    bool good = false;
    bool last = false;
    int error = kOk;
    for (int attempt = 0; attempt < kTries && !good; ++attempt) {
      // The first attempt consumes the early bytes; later attempts read anew.
      std::string block = std::move(early);
      early.clear();
      if (block.empty()) block = ReadAnswer();
      if (block.empty()) {
        error = kNoAnswer;
      } else if (block.size() < 3) {
        error = kBadLength;
      } else {
        const auto header = static_cast<std::uint8_t>(block[0]);
        const std::size_t length = header & 0x3F;
        if (block.size() != length + 2) {
          error = kBadLength;
        } else if (!(header & 0x80) &&
                   CheckFunction::Compute(check_, Bytes(block), length + 1) != static_cast<std::uint8_t>(block.back())) {
          error = kBadCheck;
        } else if (payload.size() + length > kMaxReply) {
          return Fail(kBadLength);
        } else {
          good = true;
          last = (header & 0x40) != 0;
          payload += block.substr(1, length);
        }
      }
      const std::string answer(1, static_cast<char>(good ? kAck : kNak));
      // Nothing is written after a missing answer or after the last bad attempt, so a block that
      // is bad twice is refused only once on the wire.
      if (error == kNoAnswer) break;
      if (!good && attempt + 1 >= kTries) break;
      if (!Send(answer)) return Fail(kShortWrite);
    }
    if (!good) return Fail(error);
    if (last) break;
  }
  // A payload the responser rejects still fails the exchange and so lengthens the next pace.
  if (!responser.Parse(payload)) return Fail(kNotAccepted);
  last_success_ms_ = clock_();
  return true;
}

}  // namespace veltrix::ups::protocol::v3
