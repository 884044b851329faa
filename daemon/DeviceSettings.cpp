#include "daemon/DeviceSettings.h"

#include <pugixml.hpp>
#include <sstream>

#include "daemon/DataFolder.h"
#include "daemon/SettingsFile.h"

namespace veltrix::kelvo::daemon {
namespace {

std::string FirstWord(const std::string& text) {
  std::string word;
  std::istringstream(text) >> word;
  return word;
}

}  // namespace

bool DeviceSettings::Load() { return Load(DataFolder::Get()); }

bool DeviceSettings::Load(const std::string& folder_or_path) {
  pugi::xml_document document;
  if (!SettingsFile::Parse(SettingsFile::Resolve(folder_or_path, kFileName), document)) return false;

  pugi::xml_node root = SettingsFile::FindRoot(document, "device");
  for (pugi::xml_node item : root.children()) {
    if (SettingsFile::IsElement(item, "polling_rate"))
      SettingsFile::ReadInt(item, polling_rate);
    else if (SettingsFile::IsElement(item, "retry_rate"))
      SettingsFile::ReadInt(item, retry_rate);
    else if (SettingsFile::IsElement(item, "broken_sensitive"))
      SettingsFile::ReadInt(item, broken_sensitive);
    else if (SettingsFile::IsElement(item, "allowed_port"))
      allowed_port = FirstWord(SettingsFile::Text(item));
  }
  return true;
}

}  // namespace veltrix::kelvo::daemon
