#pragma once

#include <string>
#include <vector>

namespace veltrix::kelvo::ui {

// Which language file a user-side program reads, and where language files
// live. A program's file is `program` + ".language." + name + ".xml", where
// the name is a language and, when known, a territory, lower-cased with
// blanks as "_" and joined by "." ("german.germany", "english.united_kingdom"),
// as glibc's locale identification names them. Reads the environment and the
// locale database on every call; thread-safe as long as no thread changes the
// environment.
class LanguageFiles {
 public:
  // Lower-cases and replaces blanks by "_" ("United Kingdom" → "united_kingdom").
  static std::string Normalise(const std::string& name);

  // The user's interface language from the locale: the first entry of
  // LANGUAGE that names an installed locale (only when the message locale is
  // not "C"/"POSIX", as gettext does), else the message locale of LC_ALL,
  // LC_MESSAGES or LANG. Names in order of preference, most specific first:
  // {"german.germany", "german"}; empty for the C locale or when nothing is
  // known.
  static std::vector<std::string> LocaleNames();

  // The names for a locale name such as "de_DE.UTF-8"; empty when that
  // locale is not installed or carries no identification.
  static std::vector<std::string> NamesOfLocale(const std::string& locale);

  // The folders searched, in order: $AMBERVALE_LANGUAGE_DIR, then beside the
  // program ("languages", "../languages", "../share/ambervale/languages"),
  // then /usr/share/ambervale/languages. Each ends in "/".
  static std::vector<std::string> Folders();

  // "kelvo" + ".language." + name + ".xml"
  static std::string FileName(const std::string& program, const std::string& name);

  // The file to read: the display language (display.xml's "language") when
  // its file exists, else the locale's names in order; empty when none
  // exists (the English texts serve). `folders` defaults to Folders().
  static std::string Find(const std::string& program, const std::string& display_language);
  static std::string Find(const std::string& program, const std::string& display_language,
                          const std::vector<std::string>& folders);
};

}  // namespace veltrix::kelvo::ui
