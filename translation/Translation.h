#pragma once

#include <string>
#include <utility>
#include <vector>

namespace veltrix::kelvo::ui {

// The content of a language file:
//   <translate><text><from>English text</from><to>translation</to></text>...</translate>
// "from" is the English text exactly as shown; both texts may hold the
// placeholders "application_full_name" and "application_short_name".
// A value type; any thread.
class Translation {
 public:
  // Adds every "text" child of the root that has both "from" and "to";
  // whitespace inside the texts is kept. False (and nothing added) when the
  // text does not parse.
  bool Parse(const std::string& text);
  // Reads and parses a file; false when it cannot be read or parsed.
  bool Load(const std::string& path);

  // The first pair whose "from" equals `key` gives the text, else `key`
  // itself; then the placeholders are replaced by the product's names.
  std::string Translate(const std::string& key) const;
  static std::string ReplacePlaceholders(std::string text);

  const std::vector<std::pair<std::string, std::string>>& Pairs() const { return pairs_; }
  bool Empty() const { return pairs_.empty(); }

 private:
  std::vector<std::pair<std::string, std::string>> pairs_;
};

}  // namespace veltrix::kelvo::ui
