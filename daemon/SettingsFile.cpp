#include "daemon/SettingsFile.h"

#include <fcntl.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "system/posix/Syscall.h"

namespace veltrix::kelvo::daemon {
namespace {

namespace sys = veltrix::system::posix::sys;

constexpr char kBlanks[] = " \t\r\n";

void AppendText(pugi::xml_node node, std::string& text) {
  for (pugi::xml_node child : node.children()) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
      text += child.value();
    } else if (child.type() == pugi::node_element) {
      AppendText(child, text);
    }
  }
}

bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    auto written = sys::Write(fd, text.data() + done, text.size() - done);
    if (!written.ok() || written.value <= 0) return false;
    done += static_cast<std::size_t>(written.value);
  }
  return true;
}

}  // namespace

// static
std::string SettingsFile::Resolve(const std::string& folder_or_path, const std::string& file_name) {
  if (folder_or_path.empty()) return file_name;
  if (folder_or_path.back() == '/') return folder_or_path + file_name;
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
  if (first == std::string::npos) return std::string();
  auto last = text.find_last_not_of(kBlanks);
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
  if (stream >> value) field = value;
}

// static
bool SettingsFile::Write(const std::string& path, const pugi::xml_document& document) {
  std::ostringstream text;
  document.save(text, "  ", pugi::format_indent | pugi::format_no_declaration, pugi::encoding_utf8);

  const std::string temporary = path + ".tmp";
  auto fd = sys::Open(temporary, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!fd.ok()) return false;
  bool written = WriteAll(fd.value, text.str());
  bool closed = sys::Close(fd.value).ok();
  std::error_code error;
  if (written && closed) {
    std::filesystem::rename(temporary, path, error);
    if (!error) return true;
  }
  std::filesystem::remove(temporary, error);
  return false;
}

}  // namespace veltrix::kelvo::daemon
