/*
 * Reads device.xml into the public fields of DeviceSettings, one child of the "device" root at a
 * time. Load takes a snapshot of the fields and lets each recognised element overwrite its field
 * through the small readers in the anonymous namespace. CheckRanges then brings the numbers into
 * range, using the snapshot as the fallback. Each reader leaves its field alone when the text does
 * not parse, so a bad entry keeps whatever was there before, whether the default or an earlier
 * value in the file.
 */
#include "settings/DeviceSettings.h"

#include <pugixml.hpp>

#include <sstream>

#include "settings/DataFolder.h"
#include "settings/NumberLimits.h"
#include "settings/SettingsFile.h"

namespace veltrix::kelvo::daemon {
namespace {

// Leading blanks are skipped and the word ends at the next blank; text of only blanks gives "".
// For example, " ttyS0; ttyS1" gives "ttyS0;".
std::string FirstWord(const std::string& text) {
  std::string word;
  std::istringstream(text) >> word;
  return word;
}

// A 16-bit hexadecimal number, "0x" optional, blanks around it allowed;
// anything else leaves `field`.
void ReadHexId(const std::string& text, int& field) {
  std::string digits = FirstWord(text);
  // The prefix is stripped only when digits follow it, so "0x" alone stays as it is and is then
  // rejected at the 'x'.
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits.erase(0, 2);
  // At most four digits keeps the value between 0 and 0xFFFF; "12345" leaves the field unchanged.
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
    // For example, "2e6a" builds 0x2, 0x2E, 0x2E6 and then 0x2E6A.
    value = value * 16 + digit;
  }
  // The field is written only after every digit has been accepted.
  field = value;
}

// The paths of a "serial_ports" element: its text split at blanks and ";",
// and the text of each child element. Only absolute paths count.
std::vector<std::string> PortPaths(pugi::xml_node element) {
  std::vector<std::string> paths;
  auto add_words = [&paths](const std::string& text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
      // Two separators in a row give an empty word, which the check below drops.
      const std::size_t end = text.find_first_of(" \t\r\n;", begin);
      const std::string word = text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
      if (!word.empty() && word[0] == '/') paths.push_back(word);
      if (end == std::string::npos) break;
      begin = end + 1;
    }
  };
  // child_value gives the element's own text, so plain text and child elements can be mixed in one
  // element.
  add_words(element.child_value());
  for (pugi::xml_node child : element.children())
    if (child.type() == pugi::node_element) add_words(child.child_value());
  return paths;
}

// Only an exact "yes" or "no" as the first word changes the field, and case matters; anything else
// keeps it.
void ReadYesNo(const std::string& text, bool& field) {
  const std::string word = FirstWord(text);
  if (word == "yes") field = true;
  if (word == "no") field = false;
}

// <generic_quirk><vendor_id>0665</vendor_id><product_id>5161</product_id>
// <flags>runtime_minutes</flags></generic_quirk>; without a valid vendor ID
// the entry is ignored, without a product ID it holds for every product.
void ReadGenericQuirk(pugi::xml_node item, std::vector<DeviceSettings::GenericQuirk>& quirks) {
  DeviceSettings::GenericQuirk quirk;
  for (pugi::xml_node part : item.children()) {
    if (SettingsFile::IsElement(part, "vendor_id")) ReadHexId(SettingsFile::Text(part), quirk.vendor_id);
    if (SettingsFile::IsElement(part, "product_id")) ReadHexId(SettingsFile::Text(part), quirk.product_id);
    if (SettingsFile::IsElement(part, "flags")) quirk.flags = SettingsFile::Text(part);
  }
  // Within one entry a repeated child overwrites the earlier one. The product ID is read as
  // hexadecimal too, so "1234" becomes 0x1234; it stays -1 when it is absent or invalid.
  if (quirk.vendor_id >= 0) quirks.push_back(std::move(quirk));
}

// <v2e_rule><model>Serial 900</model><model>Serial 1200</model>
// <max_firmware>1.600</max_firmware><flags>cancel_with_c</flags></v2e_rule>;
// a rule that names no model is ignored.
void ReadV2eRule(pugi::xml_node item, std::vector<DeviceSettings::V2eRule>& rules) {
  DeviceSettings::V2eRule rule;
  for (pugi::xml_node part : item.children()) {
    // A model element whose text is empty adds nothing; the test with "<model> </model>" shows
    // that blanks alone count as empty.
    if (SettingsFile::IsElement(part, "model") && !SettingsFile::Text(part).empty())
      rule.models.push_back(SettingsFile::Text(part));
    // Only the first word is kept, so " 1.600 " is stored as "1.600".
    if (SettingsFile::IsElement(part, "max_firmware")) rule.max_firmware = FirstWord(SettingsFile::Text(part));
    if (SettingsFile::IsElement(part, "flags")) rule.flags = SettingsFile::Text(part);
  }
  if (!rule.models.empty()) rules.push_back(std::move(rule));
}

// A zero or negative rate would spin and a limit of failed attempts below 1
// would count every UPS as lost: such values keep the ones from before.
void CheckRanges(DeviceSettings& s, const DeviceSettings& before) {
  // Limit receives the value, the lowest and highest accepted values, and a fallback. The tests
  // show that 0 gives before.polling_rate and 600001 gives 600000.
  s.polling_rate = NumberLimits::Limit(s.polling_rate, 1, DeviceSettings::kMaximumRate, before.polling_rate);
  s.retry_rate = NumberLimits::Limit(s.retry_rate, 1, DeviceSettings::kMaximumRate, before.retry_rate);
  s.broken_sensitive =
      NumberLimits::Limit(s.broken_sensitive, 1, DeviceSettings::kMaximumBrokenSensitive, before.broken_sensitive);
}

}  // namespace

// DataFolder::Get supplies the folder; every rule of the other overload applies.
bool DeviceSettings::Load() { return Load(DataFolder::Get()); }

bool DeviceSettings::Load(const std::string& folder_or_path) {
  pugi::xml_document document;
  // This returns before any field is assigned, so a missing or broken file leaves everything
  // untouched.
  if (!SettingsFile::Parse(SettingsFile::Resolve(folder_or_path, kFileName), document)) return false;

  // The snapshot is CheckRanges' fallback: an out-of-range number in the file restores the value
  // held before this call, not the built-in default.
  const DeviceSettings before = *this;
  pugi::xml_node root = SettingsFile::FindRoot(document, "device");
  // Elements are handled in file order, so a later element with the same name overwrites an
  // earlier one, and unknown names are ignored. Generic_quirk and v2e_rule entries are appended to
  // the vectors the object already holds.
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
    else if (SettingsFile::IsElement(item, "serial_ports"))
      serial_ports = PortPaths(item);
    else if (SettingsFile::IsElement(item, "generic_hid"))
      ReadYesNo(SettingsFile::Text(item), generic_hid);
    else if (SettingsFile::IsElement(item, "generic_quirk"))
      ReadGenericQuirk(item, generic_quirks);
    else if (SettingsFile::IsElement(item, "v2e_rule"))
      ReadV2eRule(item, v2e_rules);
    else if (SettingsFile::IsElement(item, "admin_group") && !FirstWord(SettingsFile::Text(item)).empty())
      admin_group = FirstWord(SettingsFile::Text(item));
  }
  // This runs once after the loop, so only the final value of each field is checked.
  CheckRanges(*this, before);
  return true;
}

}  // namespace veltrix::kelvo::daemon
