#pragma once

#include <string>

namespace veltrix::kelvo::tray {

// Turns an English text of the tray (Texts) into the user's language and
// replaces the placeholders "application_full_name" and
// "application_short_name" by the product's names. Const and thread-safe.
class Translator {
 public:
  virtual ~Translator() = default;
  virtual std::string Translate(const std::string& english) const = 0;
};

}  // namespace veltrix::kelvo::tray
