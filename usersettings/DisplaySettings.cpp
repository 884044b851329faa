/*
 * Converts DisplaySettings to and from display.xml text. Parsing is lenient: Parse starts from the
 * defaults and changes only the fields whose values are valid. Read and Load add the file and
 * folder lookups, and each falls back to the defaults. ToXml writes all three flags, and the
 * language only when one is set, so its output parses back to the same flags.
 */
#include "usersettings/DisplaySettings.h"

#include <pugixml.hpp>

#include "system/posix/Syscall.h"
#include "usersettings/AtomicWrite.h"
#include "usersettings/UserFolder.h"

namespace veltrix::kelvo::ui {
namespace {

// Only the exact lower-case "yes" or "no" changes the flag. A missing element reads as an empty
// string, and "NO" or "maybe" also leave the default.
void ReadFlag(const pugi::xml_node& root, const char* name, bool* flag) {
  std::string text = root.child(name).text().as_string();
  if (text == "yes") *flag = true;
  if (text == "no") *flag = false;
}

// A language name becomes part of a file name: only lower-case letters,
// digits, "_", "-" and inner dots pass, so that it can never name a path.
bool IsLanguageName(const std::string& name) {
  // A leading or trailing dot and ".." are refused, so "../x" and "." fail while "german.germany"
  // passes.
  if (name.empty() || name.size() > 100 || name.front() == '.' || name.back() == '.') return false;
  if (name.find("..") != std::string::npos) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

// static
DisplaySettings DisplaySettings::Parse(const std::string& text) {
  DisplaySettings settings;
  pugi::xml_document document;
  // Unparsable text, including an empty string, returns the defaults untouched.
  if (!document.load_string(text.c_str())) return settings;
  pugi::xml_node root = document.child("display");
  // A document with a different root element, such as <other>, is treated like a damaged one.
  if (!root) return settings;
  ReadFlag(root, "balloon", &settings.balloon);
  ReadFlag(root, "alert", &settings.alert);
  ReadFlag(root, "icon", &settings.icon);
  std::string language = root.child("language").text().as_string();
  // A rejected name leaves the language empty, which means following the locale.
  if (IsLanguageName(language)) settings.language = language;
  return settings;
}

// static
DisplaySettings DisplaySettings::Read(const std::string& path) {
  auto text = veltrix::system::posix::sys::ReadFile(path);
  // A missing or unreadable file gives the defaults, so Read never fails.
  return text.ok() ? Parse(text.value) : DisplaySettings{};
}

// static
DisplaySettings DisplaySettings::Load() {
  std::string path = UserFolder::PathOf("display.xml");
  // No usable user folder means defaults, not an error.
  return path.empty() ? DisplaySettings{} : Read(path);
}

std::string DisplaySettings::ToXml() const {
  pugi::xml_document document;
  pugi::xml_node root = document.append_child("display");
  root.append_child("balloon").text() = balloon ? "yes" : "no";
  root.append_child("alert").text() = alert ? "yes" : "no";
  root.append_child("icon").text() = icon ? "yes" : "no";
  // An empty language is left out, and Parse reads the absent element back as empty.
  if (!language.empty()) root.append_child("language").text() = language.c_str();
  // Collects pugixml's output into a string instead of a stream.
  struct Writer : pugi::xml_writer {
    std::string out;
    void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
  } writer;
  // No XML declaration is written; the round-trip test checks for "<?xml".
  document.save(writer, "  ", pugi::format_default | pugi::format_no_declaration);
  return writer.out;
}

bool DisplaySettings::Write(const std::string& path) const { return AtomicWrite::Write(path, ToXml()); }

// Returns false without writing when the user folder cannot be determined. AtomicWrite creates the
// missing folders.
bool DisplaySettings::Save() const {
  std::string path = UserFolder::PathOf("display.xml");
  return !path.empty() && Write(path);
}

}  // namespace veltrix::kelvo::ui
