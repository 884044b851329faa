#pragma once

#include <string>

namespace veltrix::kelvo::ui {

// display.xml in the user's folder, shared by kelvo and kelvouser:
//   <display><balloon>yes</balloon><alert>yes</alert><icon>yes</icon>
//            <language>german.germany</language></display>
// Reading never fails: a missing or damaged file, or a missing or unknown
// element, leaves the default. A value type; any thread.
struct DisplaySettings {
  bool balloon = true;  // notification balloons
  bool alert = true;    // sounds
  bool icon = true;     // the tray icon
  // A language name as in the language files' names ("german.germany",
  // "german"); empty: follow the locale.
  std::string language;

  static DisplaySettings Parse(const std::string& text);
  static DisplaySettings Read(const std::string& path);
  // From UserFolder::PathOf("display.xml").
  static DisplaySettings Load();

  std::string ToXml() const;
  bool Write(const std::string& path) const;
  // To UserFolder::PathOf("display.xml"), creating the folder.
  bool Save() const;

  bool operator==(const DisplaySettings&) const = default;
};

}  // namespace veltrix::kelvo::ui
