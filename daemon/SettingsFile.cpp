/*
 * Reads, inspects and writes XML settings files with pugixml. Resolve picks the file's path, Parse
 * loads it and accepts only a document with exactly one root element and no top-level text, and
 * FindRoot and IsElement locate elements. The Text and Read helpers pull values out of elements;
 * Serialize and Write save a whole document through AtomicFile. A Read helper leaves its field
 * untouched when the text does not parse, so a field keeps the value it held before, such as a
 * default, when the setting is bad.
 */
#include "daemon/SettingsFile.h"

#include <cstring>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "daemon/AtomicFile.h"
#include "system/posix/Syscall.h"

namespace veltrix::kelvo::daemon {
namespace {

namespace sys = veltrix::system::posix::sys;

constexpr char kBlanks[] = " \t\r\n";

// Collects the text of pcdata and cdata children, and of nested elements recursively, in document
// order, skipping comments and other node kinds. For example, <a>1<b>2</b>3</a> gives "123".
void AppendText(pugi::xml_node node, std::string& text) {
  for (pugi::xml_node child : node.children()) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
      text += child.value();
    } else if (child.type() == pugi::node_element) {
      AppendText(child, text);
    }
  }
}

}  // namespace

// static
std::string SettingsFile::Resolve(const std::string& folder_or_path, const std::string& file_name) {
  // Examples: ("", "s.xml") gives "s.xml"; ("/etc/k/", "s.xml") gives "/etc/k/s.xml"; an existing
  // directory "/etc/k" gives "/etc/k/s.xml"; any other value, including a path that does not exist
  // yet, is taken as the file itself.
  if (folder_or_path.empty()) return file_name;
  if (folder_or_path.back() == '/') return folder_or_path + file_name;
  // A check that fails, for example for lack of permission, counts as not a directory, and the
  // value is then used as the file path.
  std::error_code ignored;
  if (std::filesystem::is_directory(folder_or_path, ignored)) return folder_or_path + "/" + file_name;
  return folder_or_path;
}

// static
bool SettingsFile::Parse(const std::string& path, pugi::xml_document& document) {
  auto content = sys::ReadFile(path);
  if (!content.ok()) return false;
  if (!document.load_buffer(content.value.data(), content.value.size())) return false;
  // The parser tolerates what a well-formed document may not have: several
  // root elements, or text beside the root.
  int roots = 0;
  for (pugi::xml_node node : document.children()) {
    if (node.type() == pugi::node_element) ++roots;
    if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) return false;
  }
  // A document with no element at all, such as one holding only a comment, fails as well as one
  // with two roots.
  return roots == 1;
}

// static
pugi::xml_node SettingsFile::FindRoot(const pugi::xml_document& document, const char* name) {
  for (pugi::xml_node node : document.children()) {
    if (IsElement(node, name)) return node;
  }
  return pugi::xml_node();
}

// static
bool SettingsFile::IsElement(pugi::xml_node node, const char* name) {
  return node.type() == pugi::node_element && std::strcmp(node.name(), name) == 0;
}

// static
std::string SettingsFile::ExactText(pugi::xml_node element) {
  std::string text;
  AppendText(element, text);
  return text;
}

// static
std::string SettingsFile::Text(pugi::xml_node element) {
  std::string text = ExactText(element);
  auto first = text.find_first_not_of(kBlanks);
  // All-blank text returns empty here, before find_last_not_of could be used on an npos start.
  if (first == std::string::npos) return std::string();
  auto last = text.find_last_not_of(kBlanks);
  // Example: "  42\n" gives first 2 and last 3, so substr(2, 2) is "42".
  return text.substr(first, last - first + 1);
}

// static
void SettingsFile::ReadBool(pugi::xml_node element, bool& field) {
  std::string text = Text(element);
  // Only the exact trimmed words "yes" and "no" change the field; "Yes", "1" or empty text leave
  // it as it was.
  if (text == "yes") {
    field = true;
  } else if (text == "no") {
    field = false;
  }
}

// static
void SettingsFile::ReadInt(pugi::xml_node element, int& field) {
  std::istringstream stream(Text(element));
  int value = 0;
  // A leading number is taken and anything after it is ignored, so "12abc" sets 12; "abc", empty
  // text or a value out of the int range fails the extraction and leaves the field unchanged.
  if (stream >> value) field = value;
}

// static
void SettingsFile::ReadInt64(pugi::xml_node element, std::int64_t& field) {
  std::istringstream stream(Text(element));
  std::int64_t value = 0;
  if (stream >> value) field = value;
}

// static
std::string SettingsFile::Serialize(const pugi::xml_document& document) {
  std::ostringstream text;
  // Raw format without a declaration adds no indentation, newlines or XML header, so the saved
  // bytes are only the nodes themselves.
  document.save(text, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  return text.str();
}

// static
bool SettingsFile::Write(const std::string& path, const pugi::xml_document& document) {
  return AtomicFile::Write(path, Serialize(document));
}

}  // namespace veltrix::kelvo::daemon
