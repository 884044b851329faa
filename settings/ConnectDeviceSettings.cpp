/*
 * Stores the last connected device as a connect_device element holding type and name, through the
 * shared SettingsFile helpers. The argument-free Load and Save ask DataFolder::Get() for the
 * folder on each call. Load parses first and returns false without changing a field. It then sets
 * type only from a number ReadInt accepts, and name from the exact element text, so spaces are
 * kept.
 */
#include "settings/ConnectDeviceSettings.h"

#include <pugixml.hpp>

#include "settings/DataFolder.h"
#include "settings/SettingsFile.h"

namespace veltrix::kelvo::daemon {
namespace {

constexpr char kRoot[] = "connect_device";
constexpr char kType[] = "type";
constexpr char kName[] = "name";

}  // namespace

bool ConnectDeviceSettings::Load() { return Load(DataFolder::Get()); }

bool ConnectDeviceSettings::Load(const std::string& folder_or_path) {
  pugi::xml_document document;
  if (!SettingsFile::Parse(SettingsFile::Resolve(folder_or_path, kFileName), document)) return false;

  pugi::xml_node root = SettingsFile::FindRoot(document, kRoot);
  // name is assigned whenever its element exists, even an empty one, while type needs a number
  // that parses.
  for (pugi::xml_node item : root.children()) {
    if (SettingsFile::IsElement(item, kType))
      SettingsFile::ReadInt(item, type);
    else if (SettingsFile::IsElement(item, kName))
      name = SettingsFile::ExactText(item);
  }
  return true;
}

bool ConnectDeviceSettings::Save() const { return Save(DataFolder::Get()); }

bool ConnectDeviceSettings::Save(const std::string& folder_or_path) const {
  pugi::xml_document document;
  pugi::xml_node root = document.append_child(kRoot);
  // type is appended before name, the order the tests check.
  root.append_child(kType).text().set(type);
  root.append_child(kName).text().set(name.c_str());
  return SettingsFile::Write(SettingsFile::Resolve(folder_or_path, kFileName), document);
}

}  // namespace veltrix::kelvo::daemon
