#pragma once

#include <pugixml.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

namespace veltrix::kelvo::daemon {

// The reading and writing rules that the settings files share. Readers never
// fail loudly: a value that does not parse leaves the field as it was.
// Stateless; thread-safe.
class SettingsFile {
 public:
  // The file to use: `folder_or_path` with `file_name` appended when it ends
  // in "/" or names an existing folder, otherwise `folder_or_path` itself.
  static std::string Resolve(const std::string& folder_or_path, const std::string& file_name);

  // The largest settings or state file that is read; anything larger is
  // damaged (no file of the service comes near it).
  static constexpr std::size_t kMaxFileBytes = 1024 * 1024;

  // Reads and parses the file. False when it cannot be read or is not
  // well-formed XML with exactly one root element. A file larger than
  // `limit` bytes is never loaded whole, and such a file or one that is not
  // well-formed is damaged: it is kept aside as KeptAsideName(path),
  // replacing an older one, and logged, so that the defaults apply and the
  // next save writes a sound file.
  static bool Parse(const std::string& path, pugi::xml_document& document, std::size_t limit = kMaxFileBytes);
  // Where a damaged file is kept: `path` + ".damaged".
  static std::string KeptAsideName(const std::string& path);
  // Moves a damaged file aside and logs why.
  static void KeepAside(const std::string& path, const std::string& why);

  // The first top-level element named `name`; null when there is none.
  static pugi::xml_node FindRoot(const pugi::xml_document& document, const char* name);

  // Whether `node` is an element named `name`.
  static bool IsElement(pugi::xml_node node, const char* name);

  // The text of an element and of all its descendants, without leading and
  // trailing blanks (hand-edited files often put values on lines of their
  // own). Walks the tree without recursion, however deep it is.
  static std::string Text(pugi::xml_node element);
  // The same text with its blanks, for values that must come back exactly as
  // they were written.
  static std::string ExactText(pugi::xml_node element);

  // "yes" sets true, "no" false; any other text leaves `field`.
  static void ReadBool(pugi::xml_node element, bool& field);
  // Decimal stream extraction: leading digits count, trailing text is
  // ignored; no number, or one out of range, leaves `field`.
  static void ReadInt(pugi::xml_node element, int& field);
  // The same for 64-bit values (times).
  static void ReadInt64(pugi::xml_node element, std::int64_t& field);

  // The document as the files hold it: no XML declaration, no whitespace
  // between elements.
  static std::string Serialize(const pugi::xml_document& document);

  // Writes the serialised document through AtomicFile, so that neither a
  // reader nor a power cut ever meets a half-written file. False when it
  // could not be written; `path` is then left as it was.
  static bool Write(const std::string& path, const pugi::xml_document& document);
};

}  // namespace veltrix::kelvo::daemon
