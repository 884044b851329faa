/*
 * Loads and saves the last self-test as a selftest element with time and result children, parsed
 * and written through SettingsFile.
 */
#include "settings/SelfTestRecord.h"

#include <pugixml.hpp>

#include "settings/SettingsFile.h"

namespace veltrix::kelvo::daemon {

bool SelfTestRecord::Load(const std::string& folder) {
  pugi::xml_document document;
  if (!SettingsFile::Parse(SettingsFile::Resolve(folder, kFileName), document)) return false;

  // A copy taken before reading, so that a value read but out of range falls back to what the
  // record already held.
  const SelfTestRecord before = *this;
  pugi::xml_node root = SettingsFile::FindRoot(document, "selftest");
  for (pugi::xml_node item : root.children()) {
    if (SettingsFile::IsElement(item, "time"))
      SettingsFile::ReadInt64(item, time);
    else if (SettingsFile::IsElement(item, "result"))
      SettingsFile::ReadInt(item, result);
  }
  // Only what the file can hold: a time of its 32 bits, a known result.
  if (time < 0 || time > 0xFFFFFFFFLL) time = before.time;
  // Codes 1 to 4 and 6 pass; 0, 5 or any other number reverts.
  if (!(result >= kSuccess && result <= kAbort) && result != kNever) result = before.result;
  return true;
}

bool SelfTestRecord::Save(const std::string& folder) const {
  pugi::xml_document document;
  pugi::xml_node root = document.append_child("selftest");
  // Low 32 bits, unsigned: a time of 0x100000005 is written as 5.
  root.append_child("time").text().set(static_cast<unsigned int>(static_cast<std::uint32_t>(time)));
  root.append_child("result").text().set(result);
  return SettingsFile::Write(SettingsFile::Resolve(folder, kFileName), document);
}

}  // namespace veltrix::kelvo::daemon
