/*
 * Loads and saves the last power problem in lastevent.xml through the SettingsFile helpers. Load
 * snapshots the fields first, reads each element in place, then puts back any value the file
 * format cannot hold.
 */
#include "settings/LastEvent.h"

#include <pugixml.hpp>

#include "settings/SettingsFile.h"

namespace veltrix::kelvo::daemon {

bool LastEvent::Load(const std::string& folder) {
  pugi::xml_document document;
  if (!SettingsFile::Parse(SettingsFile::Resolve(folder, kFileName), document)) return false;

  // The snapshot lets an out-of-range value fall back to its value from before the call.
  const LastEvent before = *this;
  pugi::xml_node root = SettingsFile::FindRoot(document, "last_event");
  for (pugi::xml_node item : root.children()) {
    if (SettingsFile::IsElement(item, "time"))
      SettingsFile::ReadInt64(item, time);
    else if (SettingsFile::IsElement(item, "event"))
      SettingsFile::ReadInt(item, event);
  }
  // Only what the file can hold: a time of its 32 bits, a power problem.
  if (time < 0 || time > 0xFFFFFFFFLL) time = before.time;
  // Only the codes 0, 1, 2, 3 and 6 are accepted.
  if (event != 0 && event != 1 && event != 2 && event != 3 && event != 6) event = before.event;
  return true;
}

bool LastEvent::Save(const std::string& folder) const {
  pugi::xml_document document;
  pugi::xml_node root = document.append_child("last_event");
  // Keeps the low 32 bits, so 2^32 + t is written as t.
  root.append_child("time").text().set(static_cast<unsigned int>(static_cast<std::uint32_t>(time)));
  root.append_child("event").text().set(event);
  return SettingsFile::Write(SettingsFile::Resolve(folder, kFileName), document);
}

}  // namespace veltrix::kelvo::daemon
