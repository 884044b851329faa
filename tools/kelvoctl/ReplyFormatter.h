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
  // "current_status" and "shutdown".
  static std::optional<std::string> Status(const std::string& reply);
  static std::optional<std::string> Ratings(const std::string& reply);
  static std::optional<std::string> Statistics(const std::string& reply);
  // The weekly table or the "recent" next events.
  static std::optional<std::string> Schedules(const std::string& reply);
};

}  // namespace veltrix::kelvo::ctl
