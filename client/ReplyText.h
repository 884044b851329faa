#pragma once

#include <string>

namespace veltrix::kelvo::client {

// Makes a reply of kelvod fit for the pages' XML parser. A UPS can put any
// byte into its strings (a model name with \x01); XML 1.0 allows no control
// character other than tab, line feed and carriage return, not even as a
// character reference, so one such character would make the pages reject
// the whole reply. Stateless; any thread.
class ReplyText {
 public:
  // `text` without the control characters U+0000..U+001F (except tab, line
  // feed, carriage return) and U+007F, whether they stand as bytes or as
  // numeric character references ("&#1;", "&#x1F;"); everything else is
  // kept as it stands.
  static std::string WithoutControlCharacters(const std::string& text);
};

}  // namespace veltrix::kelvo::client
