#pragma once

#include <optional>
#include <string>

namespace veltrix::kelvo::ctl {

// Turns the service's poll replies into readable lines for a terminal. The
// reply must be a well-formed "poll" document; elements are found by name,
// never by position (the service may leave some out). Missing values show as
// "-". Returns nullopt when the text is not a "poll" document. Pure,
// callable from any thread.
class ReplyFormatter {
 public:
  // "current_status", "shutdown" and "selftest", in the main window's
  // words.
  static std::optional<std::string> Status(const std::string& reply);
  // "runtime": when the computer goes down and whether it hibernates.
  static std::optional<std::string> Runtime(const std::string& reply);
  static std::optional<std::string> Ratings(const std::string& reply);
  static std::optional<std::string> Statistics(const std::string& reply);
  // The weekly table or the "recent" next events.
  static std::optional<std::string> Schedules(const std::string& reply);
};

}  // namespace veltrix::kelvo::ctl
