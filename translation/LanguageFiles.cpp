/*
 * Chooses a program's language file by building a list of candidate names and trying each name in
 * every folder until a regular file exists. The display language comes first, then names taken
 * from the LANGUAGE list or from the message locale through glibc's locale identification. The
 * folders come from an environment override, from paths beside the running executable found
 * through /proc/self/exe, and from a fixed system folder.
 */
#include "translation/LanguageFiles.h"

#include <langinfo.h>
#include <locale.h>

#include <cstdlib>
#include <sys/stat.h>

#include "system/posix/Syscall.h"

namespace veltrix::kelvo::ui {
namespace {

namespace sys = veltrix::system::posix::sys;

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  // An unset variable and an empty one both give "", and callers treat either as absent.
  return value ? value : "";
}

bool IsFile(const std::string& path) {
  auto info = sys::StatPath(path);
  return info.ok() && S_ISREG(info.value.st_mode);
}

// The locale that decides the message language, as setlocale would pick it.
std::string MessageLocale() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    std::string value = Env(name);
    if (!value.empty()) return value;
  }
  return "C";
}

bool IsPlainLocale(const std::string& locale) {
  // rfind from position 0 only tests the prefix, so "C.UTF-8" counts as plain, as do "C" and
  // "POSIX".
  return locale == "C" || locale == "POSIX" || locale.rfind("C.", 0) == 0;
}

std::string FolderOfProgram() {
  auto link = sys::ReadLink("/proc/self/exe");
  if (!link.ok()) return {};
  auto slash = link.value.find_last_of('/');
  // Keeps the trailing "/": "/opt/x/bin/kelvo" gives "/opt/x/bin/", so Folders can append its
  // suffixes directly.
  return slash == std::string::npos ? std::string() : link.value.substr(0, slash + 1);
}

}  // namespace

// static
std::string LanguageFiles::Normalise(const std::string& name) {
  std::string out;
  for (char c : name) {
    if (c == ' ') {
      out += '_';
    } else if (c >= 'A' && c <= 'Z') {
      out += static_cast<char>(c - 'A' + 'a');
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-') {
      out += c;
    }
    // Anything else (a "/", a "." or a byte of another script) could change
    // what the file name means; it is left out.
  }
  return out;
}

// static
std::vector<std::string> LanguageFiles::NamesOfLocale(const std::string& locale) {
  // An empty or plain locale gives no names, and no locale is opened for it.
  if (locale.empty() || IsPlainLocale(locale)) return {};
  locale_t handle = ::newlocale(LC_ALL_MASK, locale.c_str(), static_cast<locale_t>(nullptr));
  if (handle == static_cast<locale_t>(nullptr)) return {};
  // The strings from nl_langinfo_l belong to the handle, so they are copied through Normalise
  // before freelocale releases it.
  std::string language = Normalise(::nl_langinfo_l(_NL_IDENTIFICATION_LANGUAGE, handle));
  std::string territory = Normalise(::nl_langinfo_l(_NL_IDENTIFICATION_TERRITORY, handle));
  ::freelocale(handle);
  std::vector<std::string> names;
  if (language.empty()) return names;
  // Language "german" and territory "germany" give {"german.germany", "german"}, most specific
  // first.
  if (!territory.empty()) names.push_back(language + "." + territory);
  names.push_back(language);
  return names;
}

// static
std::vector<std::string> LanguageFiles::LocaleNames() {
  std::string message_locale = MessageLocale();
  if (IsPlainLocale(message_locale)) return {};
  std::string list = Env("LANGUAGE");
  std::size_t start = 0;
  while (start < list.size()) {
    std::size_t colon = list.find(':', start);
    // Splits on ":"; "xx_YY:en_GB:de_DE" tries xx_YY first, and empty entries from "::" or a
    // trailing ":" are skipped.
    std::string entry = list.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    start = colon == std::string::npos ? list.size() : colon + 1;
    if (entry.empty()) continue;
    // LANGUAGE names languages ("de", "de_AT"); an installed locale of that
    // name (with the usual UTF-8 codeset) tells their English names.
    for (const std::string& candidate : {entry + ".UTF-8", entry + ".utf8", entry}) {
      // The first spelling that names an installed locale ends the search, so later LANGUAGE
      // entries are never consulted.
      auto names = NamesOfLocale(candidate);
      if (!names.empty()) return names;
    }
  }
  // Reached when LANGUAGE is unset or none of its entries names an installed locale.
  return NamesOfLocale(message_locale);
}

// static
std::vector<std::string> LanguageFiles::Folders() {
  std::vector<std::string> folders;
  std::string own = Env("AMBERVALE_LANGUAGE_DIR");
  // A missing trailing "/" is added so that FileName can be appended without a separator.
  if (!own.empty()) folders.push_back(own.back() == '/' ? own : own + "/");
  std::string program = FolderOfProgram();
  if (!program.empty()) {
    folders.push_back(program + "languages/");
    folders.push_back(program + "../languages/");
    folders.push_back(program + "../share/ambervale/languages/");
  }
  folders.push_back("/usr/share/ambervale/languages/");
  return folders;
}

// static
std::string LanguageFiles::FileName(const std::string& program, const std::string& name) {
  return program + ".language." + name + ".xml";
}

// static
std::string LanguageFiles::Find(const std::string& program, const std::string& display_language) {
  return Find(program, display_language, Folders());
}

// static
std::string LanguageFiles::Find(const std::string& program, const std::string& display_language,
                                 const std::vector<std::string>& folders) {
  std::vector<std::string> names;
  // A display language containing "/" or ".." is dropped so the name stays inside the folder; the
  // locale names still apply.
  if (!display_language.empty() && display_language.find('/') == std::string::npos &&
      display_language.find("..") == std::string::npos) {
    names.push_back(display_language);
  }
  for (const auto& name : LocaleNames()) names.push_back(name);
  // Name order outranks folder order: the first name's file in the last folder wins over the
  // second name's file in the first folder.
  for (const auto& name : names) {
    for (const auto& folder : folders) {
      std::string path = folder + FileName(program, name);
      if (IsFile(path)) return path;
    }
  }
  return {};
}

}  // namespace veltrix::kelvo::ui
