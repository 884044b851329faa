#pragma once

#include "tray/Translator.h"

namespace veltrix::kelvo::tray {

// The texts as they are, with the product's names in place of the
// placeholders. Thread-safe.
class EnglishTranslator : public Translator {
 public:
  std::string Translate(const std::string& english) const override;
  // Replaces every "application_full_name" and "application_short_name".
  static std::string ReplacePlaceholders(std::string text);
};

}  // namespace veltrix::kelvo::tray
