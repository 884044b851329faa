/*
 * Shared helpers for the settings files: they resolve where a file lives, read it within a size
 * bound, and check that it is one well-formed document. They also move a damaged file aside and
 * pull trimmed text, booleans and integers from elements. Parse must succeed before FindRoot and
 * the readers are used on its document. Write serialises without a declaration or indentation and
 * hands the bytes to AtomicFile.
 */
#include "settings/SettingsFile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "settings/AtomicFile.h"
#include "system/posix/Syscall.h"
#include "system/DebugLogger.h"

namespace veltrix::kelvo::daemon {
namespace {

namespace sys = veltrix::system::posix::sys;

constexpr char kBlanks[] = " \t\r\n";

// Document order, depth first, with the tree's own links instead of the call
// stack: a file nested a million deep costs no stack.
void AppendText(pugi::xml_node root, std::string& text) {
  pugi::xml_node node = root.first_child();
  // An element with no children leaves node null, so the loop does not run and the text stays
  // empty.
  while (node && node != root) {
    if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) {
      text += node.value();
    } else if (node.type() == pugi::node_element && node.first_child()) {
      node = node.first_child();
      continue;
    }
    // Up until there is a next sibling, stopping at the root.
    while (node != root && !node.next_sibling()) node = node.parent();
    // Reaching the root again means that every descendant has been visited.
    if (node == root) break;
    node = node.next_sibling();
  }
}

}  // namespace

// static
std::string SettingsFile::Resolve(const std::string& folder_or_path, const std::string& file_name) {
  // An empty folder gives the bare file name, relative to the working directory.
  if (folder_or_path.empty()) return file_name;
  // A trailing slash is taken as a folder without asking the file system: "d/" gives
  // "d/selftest.xml".
  if (folder_or_path.back() == '/') return folder_or_path + file_name;
  std::error_code ignored;
  // Errors from the check are ignored, so a path that cannot be checked is used as the file
  // itself.
  if (std::filesystem::is_directory(folder_or_path, ignored)) return folder_or_path + "/" + file_name;
  return folder_or_path;
}

// static
bool SettingsFile::Parse(const std::string& path, pugi::xml_document& document, std::size_t limit) {
  // Only EFBIG, a file over `limit`, moves the file aside; EINVAL is logged, and a missing file or
  // any other error just returns false.
  auto content = sys::ReadFileLimited(path, limit);
  if (!content.ok()) {
    if (content.error == EFBIG) KeepAside(path, "larger than " + std::to_string(limit) + " bytes");
    // Something else in the file's place (a FIFO, a device) is not read and
    // not moved: defaults apply.
    if (content.error == EINVAL) {
      system::DebugLogger::Instance().Log("SettingsFile: " + path + " is not a regular file, defaults apply");
    }
    return false;
  }
  if (!document.load_buffer(content.value.data(), content.value.size())) {
    KeepAside(path, "not well-formed");
    return false;
  }
  // The parser tolerates what a well-formed document may not have: several
  // root elements, or text beside the root.
  int roots = 0;
  for (pugi::xml_node node : document.children()) {
    if (node.type() == pugi::node_element) ++roots;
    // Text at the top level sets the count to 2, so it fails the check below just as a second root
    // would.
    if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) roots = 2;
  }
  if (roots != 1) {
    // The document is emptied so that nothing of the rejected parse stays in it.
    document.reset();
    KeepAside(path, "not one root element");
    return false;
  }
  return true;
}

// static
std::string SettingsFile::KeptAsideName(const std::string& path) { return path + ".damaged"; }

// static
void SettingsFile::KeepAside(const std::string& path, const std::string& why) {
  // A failed rename is only logged and the damaged file stays where it is.
  const bool moved = sys::Rename(path, KeptAsideName(path)).ok();
  system::DebugLogger::Instance().Log("SettingsFile: " + path + " is damaged (" + why + "), defaults apply; " +
                                       (moved ? "kept as " + KeptAsideName(path) : "could not be moved aside"));
}

// static
pugi::xml_node SettingsFile::FindRoot(const pugi::xml_document& document, const char* name) {
  for (pugi::xml_node node : document.children()) {
    if (IsElement(node, name)) return node;
  }
  // A null node: its children() yields nothing, so a file with another root name loads with every
  // field as it was.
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
  if (first == std::string::npos) return std::string();
  auto last = text.find_last_not_of(kBlanks);
  // For example, " 42\n" trims to "42"; text of blanks only gives the empty string.
  return text.substr(first, last - first + 1);
}

// static
void SettingsFile::ReadBool(pugi::xml_node element, bool& field) {
  std::string text = Text(element);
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
  // Only a successful extraction writes the field: "12abc" gives 12, while "abc" or a value past
  // the int range leaves it.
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
  // format_raw drops indentation and newlines, so a record is saved as one line, e.g.
  // "<selftest><time>0</time><result>6</result></selftest>".
  document.save(text, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  return text.str();
}

// static
bool SettingsFile::Write(const std::string& path, const pugi::xml_document& document) {
  return AtomicFile::Write(path, Serialize(document));
}

}  // namespace veltrix::kelvo::daemon
