/*
 * Reads and writes configuration.xml with pugixml. Load parses the file through SettingsFile and
 * walks the children of the configuration root. It hands the runtime and alarm groups to
 * ReadRuntime and ReadAlarm, which set a field only on a recognised word or a value the
 * SettingsFile readers accept. CheckRanges then repairs numbers the service cannot use, taking
 * replacements from a snapshot made before reading. Save builds the same tree in a fixed element
 * order. Unknown elements are skipped, and a repeated element is read again, so the last usable
 * one wins.
 */
#include "settings/Configuration.h"

#include <pugixml.hpp>


#include "settings/NumberLimits.h"
#include "settings/SettingsFile.h"

namespace veltrix::kelvo::daemon {
namespace {

using Xml = SettingsFile;

// The runtime type is written with a space; the settings requests spell it
// "keep_run", which the file does not accept.
constexpr char kKeepRunWord[] = "keep run";
constexpr char kPreserveWord[] = "preserve";

// Words are compared exactly, so a differently cased word leaves runtime_method as it was. The
// tests show that the SettingsFile readers also leave their field on text they do not accept.
void ReadRuntime(pugi::xml_node group, Configuration& configuration) {
  for (pugi::xml_node item : group.children()) {
    if (Xml::IsElement(item, "type")) {
      std::string word = Xml::Text(item);
      if (word == kPreserveWord)
        configuration.runtime_method = Configuration::kPreserve;
      else if (word == kKeepRunWord)
        configuration.runtime_method = Configuration::kKeepRun;
    } else if (Xml::IsElement(item, "keep_run")) {
      Xml::ReadInt(item, configuration.keep_run_time);
    } else if (Xml::IsElement(item, "preserve")) {
      Xml::ReadInt(item, configuration.preserve_time);
    } else if (Xml::IsElement(item, "hibernate")) {
      Xml::ReadBool(item, configuration.hibernate);
    }
  }
}

void ReadAlarm(pugi::xml_node group, Configuration& configuration) {
  for (pugi::xml_node item : group.children()) {
    if (Xml::IsElement(item, "type")) {
      std::string word = Xml::Text(item);
      if (word == "enable")
        configuration.alarm_mode = Configuration::kAlarmEnable;
      else if (word == "disable")
        configuration.alarm_mode = Configuration::kAlarmDisable;
      else if (word == "occasion")
        configuration.alarm_mode = Configuration::kAlarmOccasion;
    } else if (Xml::IsElement(item, "period")) {
      Xml::ReadBool(item, configuration.quiet_period);
    } else if (Xml::IsElement(item, "from")) {
      Xml::ReadInt(item, configuration.period_from);
    } else if (Xml::IsElement(item, "to")) {
      Xml::ReadInt(item, configuration.period_to);
    }
  }
}

// What the service can use of numbers a hand or an old version wrote. A
// preserve time of 0 or less would shut down at the first blink of the
// mains, and reads as a negative number of minutes. A time of day outside
// the day means nothing.
void CheckRanges(Configuration& read, const Configuration& before) {
  // The tests trace how Limit treats a value. Anything below 1 falls back to the value from before
  // the load, so 0 gives 300. Anything above kMaximumTime is capped, so 3541 gives 3540.
  read.preserve_time =
      NumberLimits::Limit(read.preserve_time, 1, Configuration::kMaximumTime, before.preserve_time);
  read.keep_run_time =
      NumberLimits::Limit(read.keep_run_time, 1, Configuration::kMaximumTime, before.keep_run_time);
  // The day runs from 0 to 86399 seconds: 0 (midnight) is kept, while 86400 reverts to the earlier
  // value. Each end is checked alone, so from may be later than to; the defaults 64800 to 28800
  // span midnight.
  if (read.period_from < 0 || read.period_from >= 86400) read.period_from = before.period_from;
  if (read.period_to < 0 || read.period_to >= 86400) read.period_to = before.period_to;
}

// This gives the words ReadAlarm accepts. kAlarmEnable and any unknown mode share the default
// branch, so Save always writes a word that Load takes back.
const char* AlarmWord(int mode) {
  switch (mode) {
    case Configuration::kAlarmDisable:
      return "disable";
    case Configuration::kAlarmOccasion:
      return "occasion";
    default:
      return "enable";
  }
}

}  // namespace

bool Configuration::Load(const std::string& folder) {
  pugi::xml_document document;
  // Returning here, before the snapshot and the loop, is what leaves every field untouched for a
  // missing or malformed file.
  if (!Xml::Parse(Xml::Resolve(folder, kFileName), document)) return false;

  // CheckRanges falls back to this snapshot, so a bad number keeps the value held before this Load
  // rather than the default. It must be taken before any group is read.
  const Configuration before = *this;
  pugi::xml_node root = Xml::FindRoot(document, "configuration");
  // Only direct children of the root count as groups. An element placed at the root or in the
  // wrong group matches nothing here and is ignored.
  for (pugi::xml_node group : root.children()) {
    if (Xml::IsElement(group, "runtime"))
      ReadRuntime(group, *this);
    else if (Xml::IsElement(group, "sound"))
      Xml::ReadBool(group, sound);
    else if (Xml::IsElement(group, "alarm"))
      ReadAlarm(group, *this);
  }
  // Runs after every group is read, so a repaired value cannot be overwritten by a later element.
  CheckRanges(*this, before);
  return true;
}

bool Configuration::Save(const std::string& folder) const {
  pugi::xml_document document;
  pugi::xml_node root = document.append_child("configuration");
  pugi::xml_node runtime = root.append_child("runtime");
  // The word comes from the same constants ReadRuntime compares with, so a round trip keeps the
  // method.
  runtime.append_child("type").text().set(runtime_method == kPreserve ? kPreserveWord : kKeepRunWord);
  runtime.append_child("keep_run").text().set(keep_run_time);
  runtime.append_child("preserve").text().set(preserve_time);
  // Booleans are written as yes and no, the texts the tests show ReadBool accepting.
  runtime.append_child("hibernate").text().set(hibernate ? "yes" : "no");
  root.append_child("sound").text().set(sound ? "yes" : "no");
  pugi::xml_node alarm = root.append_child("alarm");
  alarm.append_child("type").text().set(AlarmWord(alarm_mode));
  alarm.append_child("period").text().set(quiet_period ? "yes" : "no");
  alarm.append_child("from").text().set(period_from);
  alarm.append_child("to").text().set(period_to);
  return Xml::Write(Xml::Resolve(folder, kFileName), document);
}

}  // namespace veltrix::kelvo::daemon
