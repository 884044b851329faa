#pragma once

#include <optional>
#include <string>

#include <pugixml.hpp>

#include "protocol/Words.h"

namespace veltrix::kelvo::protocol {

// Reads the service's replies. A reply to a poll is a "poll" document whose
// items the service may leave out; values are found by name, never by
// position. Pure functions, callable from any thread.
class ReplyReader {
 public:
  // The text of `parent`'s child `name`; `present` (may be null) tells
  // whether the child exists at all.
  static std::string ChildText(const pugi::xml_node& parent, const char* name, bool* present = nullptr);

  // The value of a closed set in `parent`'s child `name`; nullopt when the
  // child is missing or its word is not one of the set.
  template <typename Set>
  static std::optional<Set> Child(const pugi::xml_node& parent, const char* name) {
    return Parse<Set>(parent.child(name).text().get());
  }

  // The text at `path` below a "poll" element: "/"-separated element names,
  // with "@name" for an attribute of the last element (e.g.
  // "notification/alarm@type"); `found` false when it is missing.
  static std::string At(const pugi::xml_node& poll, const std::string& path, bool* found);
  // The same in a reply's text; `found` false too when the text is not a
  // "poll" document.
  static std::string Find(const std::string& poll_reply, const std::string& path, bool* found);
};

}  // namespace veltrix::kelvo::protocol
