/*
 * Loads language files of from/to pairs into an ordered list and translates by linear search. In
 * whatever text it returns, translated or not, the placeholders are replaced by the product names.
 */
#include "translation/Translation.h"

#include <pugixml.hpp>

#include "system/posix/Syscall.h"
#include "translation/ProductNames.h"

namespace veltrix::kelvo::ui {
namespace {

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  // Searching again from at + to.size() skips the inserted text, so a replacement that contains
  // the placeholder cannot loop.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

bool Translation::Parse(const std::string& text) {
  pugi::xml_document document;
  // parse_ws_pcdata_single keeps a from or to whose whole content is whitespace, instead of
  // discarding that text node.
  if (!document.load_string(text.c_str(), pugi::parse_default | pugi::parse_ws_pcdata_single)) return false;
  pugi::xml_node root = document.document_element();
  if (!root) return false;
  for (pugi::xml_node entry : root.children("text")) {
    pugi::xml_node from = entry.child("from");
    pugi::xml_node to = entry.child("to");
    if (!from || !to) continue;
    // Pairs are appended: a second Parse adds to the earlier pairs, and a later duplicate "from"
    // is shadowed by the first.
    pairs_.emplace_back(from.text().as_string(), to.text().as_string());
  }
  return true;
}

bool Translation::Load(const std::string& path) {
  auto text = veltrix::system::posix::sys::ReadFile(path);
  return text.ok() && Parse(text.value);
}

std::string Translation::Translate(const std::string& key) const {
  for (const auto& [from, to] : pairs_) {
    if (from == key) return ReplacePlaceholders(to);
  }
  return ReplacePlaceholders(key);
}

// static
std::string Translation::ReplacePlaceholders(std::string text) {
  ReplaceAll(text, "application_full_name", ProductNames::kFullName);
  ReplaceAll(text, "application_short_name", ProductNames::kShortName);
  return text;
}

}  // namespace veltrix::kelvo::ui
