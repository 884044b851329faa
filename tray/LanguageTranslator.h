#pragma once

#include "tray/Translator.h"
#include "translation/Translation.h"

namespace veltrix::kelvo::tray {

// The tray's texts through a language file of the user-side programs
// (kelvouser.language.<language>.xml); an empty translation gives the
// English texts with the product's names in place of the placeholders.
// Thread-safe once built.
class LanguageTranslator : public Translator {
 public:
  explicit LanguageTranslator(ui::Translation translation = {}) : translation_(std::move(translation)) {}
  std::string Translate(const std::string& english) const override { return translation_.Translate(english); }

 private:
  ui::Translation translation_;
};

}  // namespace veltrix::kelvo::tray
