#pragma once

#include <deque>
#include <string>
#include <vector>

#include "rs232/Comm.h"

namespace veltrix::ups::protocol::testing {

// A channel that answers each write with the next answer of a list (an
// empty answer is silence) and records what was written. Reads hand over a
// pending answer whole, as a port hands over bytes that came together.
// One thread.
class ExchangeComm final : public rs232::Comm {
 public:
  std::deque<std::string> answers;
  std::vector<std::string> written;
  int write_limit = -1;  // >= 0: at most this many bytes are written

  int Write(const char* bytes, int length) override {
    if (length <= 0) return 0;
    written.emplace_back(bytes, static_cast<std::size_t>(length));
    pending_.clear();
    if (!answers.empty()) {
      pending_ = answers.front();
      answers.pop_front();
    }
    return write_limit >= 0 && length > write_limit ? write_limit : length;
  }
  int Read(char* buffer, int capacity, const std::string&, int) override {
    const int n = std::min<int>(capacity, static_cast<int>(pending_.size()));
    pending_.copy(buffer, static_cast<std::size_t>(n));
    pending_.erase(0, static_cast<std::size_t>(n));
    return n;
  }
  int ReadUntil(char* buffer, int capacity, int, int stop_count) override {
    return Read(buffer, capacity, std::string(), stop_count);
  }
  int GetBaudRate() override { return baud_; }
  bool SetBaudRate(int rate) override {
    baud_ = rate;
    return true;
  }
  bool GetLines(int& lines) override {
    lines = kDsr | kCts;
    return true;
  }
  bool SetLines(int, bool) override { return true; }
  void SetCharGap(int) override {}
  int GetCharGap() override { return 0; }
  void SetReadTimeout(int ms) override { timeout_ = ms; }
  int GetReadTimeout() override { return timeout_; }
  void SetUserValue(int value) override { user_ = value; }
  int GetUserValue() override { return user_; }
  bool Open() override { return true; }

 private:
  std::string pending_;
  int baud_ = 1200;
  int timeout_ = 500;
  int user_ = 0;
};

}  // namespace veltrix::ups::protocol::testing
