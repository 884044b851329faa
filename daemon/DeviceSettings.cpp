/*
 * Reads the device settings file found in the given folder, or the default data folder, into the
 * fields of DeviceSettings. Each known child of the "device" root overwrites its own field, and
 * other elements are passed over, so a field keeps its earlier value when its element is absent or
 * cannot be read. Load returns false only when the file fails to parse.
 */
#include "daemon/DeviceSettings.h"

#include <pugixml.hpp>
#include <sstream>

#include "daemon/DataFolder.h"
#include "daemon/SettingsFile.h"

namespace veltrix::kelvo::daemon {
namespace {

// Leading blanks are skipped and only the first blank-separated word is kept, so "ttyS0 extra"
// gives "ttyS0"; blank text gives an empty word.
std::string FirstWord(const std::string& text) {
  std::string word;
  std::istringstream(text) >> word;
  return word;
}

// A 16-bit hexadecimal number, "0x" optional, blanks around it allowed;
// anything else leaves `field`.
void ReadHexId(const std::string& text, int& field) {
  std::string digits = FirstWord(text);
  // The prefix is stripped only when digits follow it, so "0x" alone stays two characters and is
  // refused at the 'x' in the loop.
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits.erase(0, 2);
  // At most four digits keeps the value within 0..0xFFFF; "0x10000" leaves five digits and is
  // refused.
  if (digits.empty() || digits.size() > 4) return;
  int value = 0;
  for (char c : digits) {
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return;
    // For example "1A2b" gives ((1*16+10)*16+2)*16+11 = 6699.
    value = value * 16 + digit;
  }
  // The field is written only after every digit has been checked, so a bad character anywhere
  // leaves the old value.
  field = value;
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
    else if (SettingsFile::IsElement(item, "vendor_id"))
      ReadHexId(SettingsFile::Text(item), vendor_id);
    else if (SettingsFile::IsElement(item, "virtual_devices"))
      virtual_devices = SettingsFile::Text(item);
    else if (SettingsFile::IsElement(item, "admin_group") && !FirstWord(SettingsFile::Text(item)).empty())
      admin_group = FirstWord(SettingsFile::Text(item));
  }
  return true;
}

}  // namespace veltrix::kelvo::daemon
