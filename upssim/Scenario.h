#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace veltrix::upssim {

// A script of timed control commands: lines "<seconds> <command>", the
// seconds (decimal fractions allowed) counted in model time from the start;
// blank lines and '#' comments are skipped. Steps run in time order, steps of
// the same time in file order. One thread.
class Scenario {
 public:
  struct Step {
    std::int64_t at_ms = 0;
    std::string command;
    int line = 0;
  };

  // None, with a message naming the line, when a line is malformed.
  static std::optional<Scenario> Parse(const std::string& text, std::string* error);

  // The time of the next step not yet taken; none when all are taken.
  std::optional<std::int64_t> NextTime() const;
  // The next step if it is due at `now_ms`, and marks it taken.
  std::optional<Step> TakeDue(std::int64_t now_ms);
  const std::vector<Step>& steps() const { return steps_; }

 private:
  std::vector<Step> steps_;
  std::size_t next_ = 0;
};

}  // namespace veltrix::upssim
