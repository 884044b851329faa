/*
 * Reads the "network" settings from device.xml. Any "network" element turns the server on and sets
 * its listen addresses, while ups_name changes only when the name is valid.
 */
#include "settings/NetworkSettings.h"

#include <pugixml.hpp>

#include "settings/DeviceSettings.h"
#include "settings/SettingsFile.h"

namespace veltrix::kelvo::daemon {

namespace {

// Accepts 1 to 64 characters from letters, digits, '_', '-' and '.'. A space or a quote fails.
bool IsName(const std::string& name) {
  if (name.empty() || name.size() > 64) return false;
  for (const char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                       c == '-' || c == '.';
    if (!plain) return false;
  }
  return true;
}

}  // namespace

bool NetworkSettings::Load(const std::string& folder_or_path) {
  pugi::xml_document document;
  if (!SettingsFile::Parse(SettingsFile::Resolve(folder_or_path, DeviceSettings::kFileName), document)) return false;
  pugi::xml_node root = SettingsFile::FindRoot(document, "device");
  for (pugi::xml_node network : root.children()) {
    if (!SettingsFile::IsElement(network, "network")) continue;
    enabled = true;
    // Cleared for each "network" element, so the last element's addresses win. A valid ups_name
    // from an earlier element stays if a later one has none.
    listen.clear();
    for (pugi::xml_node item : network.children()) {
      if (SettingsFile::IsElement(item, "listen") && !SettingsFile::Text(item).empty()) {
        listen.push_back(SettingsFile::Text(item));
      } else if (SettingsFile::IsElement(item, "ups_name") && IsName(SettingsFile::Text(item))) {
        ups_name = SettingsFile::Text(item);
      }
    }
    // An element with no non-empty "listen" gets the two loopback addresses.
    if (listen.empty()) listen = {"127.0.0.1:3493", "[::1]:3493"};
  }
  return true;
}

}  // namespace veltrix::kelvo::daemon
