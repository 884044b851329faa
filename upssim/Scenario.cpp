/*
 * Parses a timed command script and hands out its steps by model time. Parse reads the text line
 * by line, skips blank and '#' lines, and splits each line at the first blank into a time in
 * seconds and a command. It checks both parts, then stores the step in milliseconds along with its
 * line number. A stable sort orders the steps by time. NextTime and TakeDue then move a single
 * cursor forward through the sorted list, so each step is handed out once.
 */
#include "upssim/Scenario.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace veltrix::upssim {
namespace {

constexpr double kLongest = 14.0 * 24 * 3600;  // two weeks

}  // namespace

std::optional<Scenario> Scenario::Parse(const std::string& text, std::string* error) {
  Scenario scenario;
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    // A line ending in "\r\n" is read the same way as one ending in "\n".
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    const std::size_t space = line.find_first_of(" \t", start);
    const std::string when = line.substr(start, space == std::string::npos ? std::string::npos : space - start);
    char* end = nullptr;
    // strtod must use up the whole time token, so "5s" fails: end is left pointing at 's'.
    const double seconds = std::strtod(when.c_str(), &end);
    const std::size_t command_start = space == std::string::npos ? std::string::npos : line.find_first_not_of(" \t", space);
    // Rejects a token that is not a number, nan or inf, a negative time, anything past two weeks
    // (1e9), and a time with no command after it ("5").
    if (when.empty() || end == nullptr || *end != '\0' || !std::isfinite(seconds) || seconds < 0 || seconds > kLongest ||
        command_start == std::string::npos) {
      if (error) *error = "line " + std::to_string(number) + ": expected \"<seconds> <command>\"";
      return std::nullopt;
    }
    std::string command = line.substr(command_start);
    // Trailing blanks are trimmed. The command is never empty here, because command_start found a
    // character that is not a blank.
    command.erase(command.find_last_not_of(" \t") + 1);
    // Seconds round to whole milliseconds: 0.5 becomes 500. The line number is kept for messages.
    scenario.steps_.push_back(Step{static_cast<std::int64_t>(std::llround(seconds * 1000.0)), command, number});
  }
  // A stable sort keeps steps of the same time in file order.
  std::stable_sort(scenario.steps_.begin(), scenario.steps_.end(),
                   [](const Step& a, const Step& b) { return a.at_ms < b.at_ms; });
  return scenario;
}

std::optional<std::int64_t> Scenario::NextTime() const {
  if (next_ >= steps_.size()) return std::nullopt;
  return steps_[next_].at_ms;
}

std::optional<Scenario::Step> Scenario::TakeDue(std::int64_t now_ms) {
  // Hands out at most one step per call, so a caller drains all due steps by calling until none is
  // returned.
  if (next_ >= steps_.size() || steps_[next_].at_ms > now_ms) return std::nullopt;
  return steps_[next_++];
}

}  // namespace veltrix::upssim
