/*
 * Translate returns the English text unchanged apart from two placeholders. ReplacePlaceholders
 * swaps them for the product names in Texts.
 */
#include "tray/EnglishTranslator.h"

#include "tray/Texts.h"

namespace veltrix::kelvo::tray {

namespace {
void ReplaceAll(std::string& text, const std::string& word, const std::string& by) {
  // The search resumes after the inserted text, so a name that contains the placeholder is never
  // replaced again.
  for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + by.size())) {
    text.replace(at, word.size(), by);
  }
}
}  // namespace

std::string EnglishTranslator::Translate(const std::string& english) const { return ReplacePlaceholders(english); }

std::string EnglishTranslator::ReplacePlaceholders(std::string text) {
  ReplaceAll(text, "application_full_name", Texts::kProductName);
  ReplaceAll(text, "application_short_name", Texts::kShortSuffix);
  return text;
}

}  // namespace veltrix::kelvo::tray
