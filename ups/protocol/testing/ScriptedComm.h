#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "rs232/Comm.h"

namespace veltrix::ups::protocol::testing {

// A channel that plays a scripted UPS: every command written is recorded and
// answered from a table (command -> reply bytes); a command with a queue of
// one-off replies takes those first. Lines and the baud rate are kept, and
// can be made to fail. Reads honour the terminator, the stop count and the
// capacity as a port does. One thread.
class ScriptedComm final : public rs232::Comm {
 public:
  // Command without its CR -> reply bytes (without framing help: give "#...\r").
  std::map<std::string, std::string> replies;
  std::map<std::string, std::deque<std::string>> once;
  std::vector<std::string> sent;  // commands without their CR
  int input_lines = kDsr | kCts;
  // When set, the input lines as a function of the outputs (contacts the
  // host's own outputs supply), instead of input_lines.
  std::function<int(int outputs)> wiring;
  bool lines_work = true;
  bool baud_works = true;
  int write_limit = -1;  // >= 0: at most this many bytes are written
  // Called for each command before it is answered (a UPS's own reaction).
  std::function<void(const std::string&)> on_command;

  int Write(const char* bytes, int length) override {
    if (length <= 0) return 0;
    pending_.clear();
    std::string command(bytes, static_cast<std::size_t>(length));
    if (write_limit >= 0 && length > write_limit) return write_limit;
    if (!command.empty() && command.back() == '\r') command.pop_back();
    sent.push_back(command);
    if (on_command) on_command(command);
    auto queued = once.find(command);
    if (queued != once.end() && !queued->second.empty()) {
      pending_ = queued->second.front();
      queued->second.pop_front();
    } else if (auto reply = replies.find(command); reply != replies.end()) {
      pending_ = reply->second;
    }
    return length;
  }
  int Read(char* buffer, int capacity, const std::string& terminators, int stop_count) override {
    int n = 0;
    while (n < capacity && !pending_.empty()) {
      const char c = pending_.front();
      pending_.erase(0, 1);
      buffer[n++] = c;
      if (terminators.find(c) != std::string::npos) break;
      if (stop_count >= 0 && n >= stop_count) break;
    }
    return n;
  }
  int ReadUntil(char* buffer, int capacity, int terminator, int stop_count) override {
    return Read(buffer, capacity, terminator < 0 ? std::string() : std::string(1, static_cast<char>(terminator)),
                stop_count);
  }
  int GetBaudRate() override { return baud_; }
  bool SetBaudRate(int rate) override {
    if (!baud_works) return false;
    baud_ = rate;
    return true;
  }
  bool GetLines(int& lines) override {
    if (!lines_work) return false;
    lines = (wiring ? wiring(outputs_) : input_lines) | outputs_;
    return true;
  }
  bool SetLines(int mask, bool on) override {
    if (!lines_work || (mask & kNotDrivable)) return false;
    outputs_ = on ? (outputs_ | mask) : (outputs_ & ~mask);
    return true;
  }
  void SetCharGap(int ms) override { gap_ = ms; }
  int GetCharGap() override { return gap_; }
  void SetReadTimeout(int ms) override { timeout_ = ms; }
  int GetReadTimeout() override { return timeout_; }
  void SetUserValue(int value) override { user_ = value; }
  int GetUserValue() override { return user_; }
  bool Open() override { return true; }

  int outputs() const { return outputs_; }
  // How many times `command` was sent.
  int Count(const std::string& command) const {
    int n = 0;
    for (const auto& s : sent) n += s == command;
    return n;
  }

 private:
  std::string pending_;
  int baud_ = 1200;
  int outputs_ = kTxd;
  int gap_ = 0;
  int timeout_ = 500;
  int user_ = 0;
};

}  // namespace veltrix::ups::protocol::testing
