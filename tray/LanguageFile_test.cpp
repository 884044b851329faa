// The German language file of kelvouser against the texts the program
// shows: every English text of Texts.h (read from the header itself, so that
// a text added later without a translation fails here) has a translation,
// the file holds no text the program no longer shows, and each translation
// keeps the placeholders its English text carries.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "translation/Translation.h"

namespace veltrix::kelvo::tray {
namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The string constants of a header: `static constexpr char kName[] = "..." "...";`
// with the adjacent literals joined (the texts use no escapes).
std::map<std::string, std::string> Constants(const std::string& header) {
  static constexpr char kDeclaration[] = "static constexpr char ";
  std::map<std::string, std::string> constants;
  for (auto at = header.find(kDeclaration); at != std::string::npos; at = header.find(kDeclaration, at + 1)) {
    const auto name_begin = at + sizeof(kDeclaration) - 1;
    const auto bracket = header.find("[]", name_begin);
    const auto end = header.find(';', name_begin);
    if (bracket == std::string::npos || end == std::string::npos || bracket > end) continue;
    std::string text;
    for (auto quote = header.find('"', bracket); quote < end;) {
      const auto close = header.find('"', quote + 1);
      text += header.substr(quote + 1, close - quote - 1);
      quote = header.find('"', close + 1);
    }
    constants[header.substr(name_begin, bracket - name_begin)] = text;
  }
  return constants;
}

TEST(GermanLanguageFile, TranslatesEveryTextOfTheProgramAndNothingElse) {
  const auto keys = Constants(ReadAll(TRAY_TEXTS_HEADER));
  ASSERT_TRUE(keys.count("kProductName") && keys.count("kCommLostText") && keys.count("kClickCancel"))
      << "Texts.h no longer reads as expected: " << TRAY_TEXTS_HEADER;
  EXPECT_EQ(keys.at("kCommLostText"),
            "Please make sure the USB or serial cable is connected between the UPS and computer.");

  ui::Translation german;
  ASSERT_TRUE(german.Load(TRAY_GERMAN_FILE)) << TRAY_GERMAN_FILE;
  std::map<std::string, std::string> pairs;
  for (const auto& [from, to] : german.Pairs()) {
    EXPECT_TRUE(pairs.emplace(from, to).second) << "twice: " << from;
  }
  std::set<std::string> english;
  for (const auto& [name, text] : keys) {
    english.insert(text);
    auto found = pairs.find(text);
    if (found == pairs.end()) {
      ADD_FAILURE() << name << " has no translation: \"" << text << "\"";
      continue;
    }
    EXPECT_FALSE(found->second.empty()) << name;
    for (const char* placeholder : {"xxxx", "application_full_name", "application_short_name"}) {
      EXPECT_EQ(text.find(placeholder) != std::string::npos, found->second.find(placeholder) != std::string::npos)
          << name << ": \"" << placeholder << "\" in \"" << found->second << "\"";
    }
  }
  for (const auto& [from, to] : pairs) EXPECT_TRUE(english.count(from)) << "not a text of the program: " << from;
}

}  // namespace
}  // namespace veltrix::kelvo::tray
