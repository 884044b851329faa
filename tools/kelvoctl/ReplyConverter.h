#pragma once

#include <optional>
#include <string>

namespace veltrix::kelvo::ctl {

// Turns a poll reply into forms for scripts, keeping the service's own names:
// - Keys: one "key: value" line per value, like NUT's upsc; the key is the
//   element path below "poll" joined by "."; a name that repeats among its
//   siblings gets its position (".0", ".1", ...); an attribute is a key of
//   its own below its element.
// - Json: one object; repeated names become arrays, whole decimal numbers
//   numbers, every other text a string.
// Returns nullopt when the text is not a "poll" document. Pure, callable
// from any thread.
class ReplyConverter {
 public:
  static std::optional<std::string> Keys(const std::string& reply);
  static std::optional<std::string> Json(const std::string& reply);
};

}  // namespace veltrix::kelvo::ctl
