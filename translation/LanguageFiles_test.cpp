#include "translation/LanguageFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "system/System.h"
#include "usersettings/testing/ScopedEnv.h"

namespace veltrix::kelvo::ui {
namespace {

TEST(LanguageFiles, NormaliseLowerCasesAndJoinsWords) {
  EXPECT_EQ(LanguageFiles::Normalise("United Kingdom"), "united_kingdom");
  EXPECT_EQ(LanguageFiles::Normalise("German"), "german");
  EXPECT_EQ(LanguageFiles::Normalise("Norwegian Bokmål"), "norwegian_bokml");
  EXPECT_EQ(LanguageFiles::Normalise("../x/y"), "xy");
  EXPECT_EQ(LanguageFiles::FileName("kelvo", "english.united_kingdom"), "kelvo.language.english.united_kingdom.xml");
}

// A private locale database with de_DE and en_GB, so that the test does not
// depend on the locales installed on the machine.
class LanguageFilesLocale : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/ui-locale-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    locales_ = pattern;
    for (const char* name : {"de_DE", "en_GB"}) {
      std::string command = std::string("localedef -i ") + name + " -f UTF-8 " + locales_ + "/" + name +
                            ".UTF-8 >/dev/null 2>&1";
      ASSERT_EQ(std::system(command.c_str()), 0) << "localedef failed (package locales): " << command;
    }
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(locales_); }

  static std::string locales_;
};
std::string LanguageFilesLocale::locales_;

TEST_F(LanguageFilesLocale, NamesComeFromTheMessageLocale) {
  ScopedEnv path("LOCPATH", locales_);
  struct Case {
    std::optional<std::string> all, messages, lang, language;
    std::vector<std::string> expected;
  } cases[] = {
      {std::nullopt, std::nullopt, "de_DE.UTF-8", std::nullopt, {"german.germany", "german"}},
      {std::nullopt, "en_GB.UTF-8", "de_DE.UTF-8", std::nullopt, {"british_english.united_kingdom", "british_english"}},
      {"de_DE.UTF-8", "en_GB.UTF-8", std::nullopt, std::nullopt, {"german.germany", "german"}},
      // LANGUAGE is taken first, its first installed entry
      {std::nullopt, std::nullopt, "de_DE.UTF-8", "xx_YY:en_GB:de_DE", {"british_english.united_kingdom", "british_english"}},
      // ... but not under the C locale, as gettext does
      {std::nullopt, std::nullopt, "C", "de_DE", {}},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, {}},
      {std::nullopt, std::nullopt, "zz_ZZ.UTF-8", std::nullopt, {}},  // not installed
  };
  for (const auto& c : cases) {
    ScopedEnv all("LC_ALL", c.all), messages("LC_MESSAGES", c.messages), lang("LANG", c.lang),
        language("LANGUAGE", c.language);
    EXPECT_EQ(LanguageFiles::LocaleNames(), c.expected) << c.lang.value_or("-") << " " << c.language.value_or("-");
  }
}

TEST_F(LanguageFilesLocale, FindPrefersTheDisplayLanguageThenTheLocale) {
  char pattern[] = "/tmp/ui-languages-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  std::string folder = std::string(pattern) + "/";
  for (const char* name : {"kelvo.language.german.xml", "kelvo.language.french.xml"}) {
    std::ofstream(folder + name) << "<translate/>";
  }
  ScopedEnv path("LOCPATH", locales_), all("LC_ALL", std::nullopt), messages("LC_MESSAGES", std::nullopt),
      language("LANGUAGE", std::nullopt);
  {
    ScopedEnv lang("LANG", "de_DE.UTF-8");
    // german.germany is missing: the language alone serves
    EXPECT_EQ(LanguageFiles::Find("kelvo", "", {folder}), folder + "kelvo.language.german.xml");
    EXPECT_EQ(LanguageFiles::Find("kelvo", "french", {folder}), folder + "kelvo.language.french.xml");
    // a display language without a file falls back to the locale
    EXPECT_EQ(LanguageFiles::Find("kelvo", "spanish", {folder}), folder + "kelvo.language.german.xml");
    EXPECT_EQ(LanguageFiles::Find("kelvouser", "", {folder}), "");
    EXPECT_EQ(LanguageFiles::Find("kelvo", "../ui-languages", {folder}), folder + "kelvo.language.german.xml");
  }
  {
    ScopedEnv lang("LANG", "en_GB.UTF-8");
    EXPECT_EQ(LanguageFiles::Find("kelvo", "", {folder}), "");  // English: the pages' own texts
  }
  {
    ScopedEnv lang("LANG", "en_GB.UTF-8"), dir("AMBERVALE_LANGUAGE_DIR", folder);
    EXPECT_EQ(LanguageFiles::Folders().front(), folder);
    EXPECT_EQ(LanguageFiles::Find("kelvo", "french"), folder + "kelvo.language.french.xml");
  }
  std::filesystem::remove_all(pattern);
}

}  // namespace
}  // namespace veltrix::kelvo::ui

// glibc's newlocale keeps the search path it built for a locale that it
// could not find (argz lists); that is the C library's, not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:__argz_add_sep\n"; }
