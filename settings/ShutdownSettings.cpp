/*
 * Loads the shutdown settings from an XML file whose shutdown root holds groups. These are the
 * restart and avoid_break flags, hibernate and shutdown with their UPS-off timing, auto-save
 * options with exception lists, the power-outage, critical-battery and lost-communication
 * triggers, and an external command. Each group has a reader that fills fields in place and leaves
 * any field whose element is missing or unreadable. After every group is read, CheckRanges sends
 * each number outside its bound back to its value from before the load.
 */
#include "settings/ShutdownSettings.h"

#include <pugixml.hpp>


#include "settings/DataFolder.h"
#include "settings/NumberLimits.h"
#include "settings/SettingsFile.h"
#include "settings/UserFolders.h"

namespace veltrix::kelvo::daemon {
namespace {

using Xml = SettingsFile;

// "off" under "hibernate" and "shutdown": whether and when the UPS output is
// switched off.
void ReadUpsOff(pugi::xml_node off, bool& enable, int& delay) {
  // Children other than enable and delay are ignored; when one repeats, the last readable one
  // wins.
  for (pugi::xml_node item : off.children()) {
    if (Xml::IsElement(item, "enable"))
      Xml::ReadBool(item, enable);
    else if (Xml::IsElement(item, "delay"))
      Xml::ReadInt(item, delay);
  }
}

// The off child goes to ReadUpsOff with the hibernate pair of fields.
void ReadHibernate(pugi::xml_node group, ShutdownSettings& settings) {
  for (pugi::xml_node item : group.children()) {
    if (Xml::IsElement(item, "suppress"))
      Xml::ReadBool(item, settings.hibernate_suppress);
    else if (Xml::IsElement(item, "enable"))
      Xml::ReadBool(item, settings.hibernate_enable);
    else if (Xml::IsElement(item, "force"))
      Xml::ReadBool(item, settings.hibernate_force);
    else if (Xml::IsElement(item, "off"))
      ReadUpsOff(item, settings.hibernate_ups_off, settings.hibernate_ups_off_delay);
  }
}

// Like the hibernate group but without suppress or force, and writing the shutdown pair.
void ReadShutdown(pugi::xml_node group, ShutdownSettings& settings) {
  for (pugi::xml_node item : group.children()) {
    if (Xml::IsElement(item, "enable"))
      Xml::ReadBool(item, settings.shutdown_enable);
    else if (Xml::IsElement(item, "off"))
      ReadUpsOff(item, settings.shutdown_ups_off, settings.shutdown_ups_off_delay);
  }
}

// An empty entry would be a prefix of every window title and so exempt every
// window from saving; it names nothing and is skipped.
void AppendEntry(pugi::xml_node item, std::vector<std::string>& list) {
  // Text trims blanks, so an entry of only spaces or newlines is empty too and is skipped.
  std::string entry = Xml::Text(item);
  if (!entry.empty()) list.push_back(entry);
}

// Title and program entries are appended after any that the lists already hold.
void ReadAutoSave(pugi::xml_node group, AutoSaveSettings& settings) {
  for (pugi::xml_node item : group.children()) {
    if (Xml::IsElement(item, "enable")) {
      Xml::ReadBool(item, settings.enable);
    } else if (Xml::IsElement(item, "just_kill")) {
      Xml::ReadBool(item, settings.just_kill);
    } else if (Xml::IsElement(item, "enable_log")) {
      Xml::ReadBool(item, settings.enable_log);
    } else if (Xml::IsElement(item, "saved_dir")) {
      // A present but empty element sets the string to empty, unlike the boolean reader, which
      // keeps its field on text it does not know.
      settings.saved_dir = Xml::Text(item);
    } else if (Xml::IsElement(item, "log_dir")) {
      settings.log_dir = Xml::Text(item);
    } else if (Xml::IsElement(item, "saved_folder")) {
      settings.saved_folder = Xml::Text(item);
    } else if (Xml::IsElement(item, "log_name")) {
      settings.log_name = Xml::Text(item);
    } else if (Xml::IsElement(item, "exception")) {
      for (pugi::xml_node entry : item.children()) {
        if (Xml::IsElement(entry, "title"))
          AppendEntry(entry, settings.exception_titles);
        else if (Xml::IsElement(entry, "program"))
          AppendEntry(entry, settings.exception_programs);
      }
    }
  }
}

// The three numbers read here are bounded afterwards in CheckRanges, up to an hour each.
void ReadPowerOutage(pugi::xml_node group, ShutdownSettings& settings) {
  for (pugi::xml_node item : group.children()) {
    if (Xml::IsElement(item, "shutdown"))
      Xml::ReadBool(item, settings.power_outage_shutdown);
    else if (Xml::IsElement(item, "flag_sustained"))
      Xml::ReadInt(item, settings.power_outage_flag_sustained);
    else if (Xml::IsElement(item, "succeed_delay"))
      Xml::ReadInt(item, settings.power_outage_succeed_delay);
    else if (Xml::IsElement(item, "warning_sustained"))
      Xml::ReadInt(item, settings.power_outage_warning_sustained);
  }
}

void ReadBatteryCritical(pugi::xml_node group, ShutdownSettings& settings) {
  for (pugi::xml_node item : group.children()) {
    if (Xml::IsElement(item, "shutdown"))
      Xml::ReadBool(item, settings.battery_critical_shutdown);
    else if (Xml::IsElement(item, "runtime_remaining"))
      Xml::ReadInt(item, settings.battery_critical_runtime_remaining);
    else if (Xml::IsElement(item, "warning_sustained"))
      Xml::ReadInt(item, settings.battery_critical_warning_sustained);
  }
}

// sustained is the one duration allowed up to a day rather than an hour.
void ReadCommunicateLost(pugi::xml_node group, ShutdownSettings& settings) {
  for (pugi::xml_node item : group.children()) {
    if (Xml::IsElement(item, "shutdown"))
      Xml::ReadBool(item, settings.communicate_lost_shutdown);
    else if (Xml::IsElement(item, "sustained"))
      Xml::ReadInt(item, settings.communicate_lost_sustained);
    else if (Xml::IsElement(item, "warning_sustained"))
      Xml::ReadInt(item, settings.communicate_lost_warning_sustained);
  }
}

// file_path and work_dir take the trimmed text; delay may be -1, which CheckRanges allows.
void ReadExternalCommand(pugi::xml_node group, ExternalCommandSettings& settings) {
  for (pugi::xml_node item : group.children()) {
    if (Xml::IsElement(item, "enable"))
      Xml::ReadBool(item, settings.enable);
    else if (Xml::IsElement(item, "delay"))
      Xml::ReadInt(item, settings.delay);
    else if (Xml::IsElement(item, "duration"))
      Xml::ReadInt(item, settings.duration);
    else if (Xml::IsElement(item, "file_path"))
      settings.file_path = Xml::Text(item);
    else if (Xml::IsElement(item, "work_dir"))
      settings.work_dir = Xml::Text(item);
  }
}

// What the service can use of numbers a hand wrote: a negative duration
// means nothing and keeps the value from before (a negative critical
// runtime would never count the battery as critical); none outlasts what a
// battery or a user could mean. The external command's delay is -1 (not
// fixed) or a duration.
void CheckRanges(ShutdownSettings& s, const ShutdownSettings& before) {
  // kHour and kDay as counts of seconds: most fields end at kHour, communicate_lost_sustained and
  // the external command delay at kDay.
  constexpr int kHour = 3600;
  constexpr int kDay = 86400;
  auto limit = [](int& field, int before_value, int high) {
    // Each field is checked against 0..high with its value from before the load as the fallback,
    // so a negative delay goes back to the delay held before Load.
    field = NumberLimits::Limit(field, 0, high, before_value);
  };
  limit(s.hibernate_ups_off_delay, before.hibernate_ups_off_delay, kHour);
  limit(s.shutdown_ups_off_delay, before.shutdown_ups_off_delay, kHour);
  limit(s.power_outage_flag_sustained, before.power_outage_flag_sustained, kHour);
  limit(s.power_outage_succeed_delay, before.power_outage_succeed_delay, kHour);
  limit(s.power_outage_warning_sustained, before.power_outage_warning_sustained, kHour);
  limit(s.battery_critical_runtime_remaining, before.battery_critical_runtime_remaining, kHour);
  limit(s.battery_critical_warning_sustained, before.battery_critical_warning_sustained, kHour);
  limit(s.communicate_lost_sustained, before.communicate_lost_sustained, kDay);
  limit(s.communicate_lost_warning_sustained, before.communicate_lost_warning_sustained, kHour);
  limit(s.external_command.duration, before.external_command.duration, kHour);
  // The delay alone has -1 as its low bound, so -1 is kept where other fields would revert it.
  s.external_command.delay = NumberLimits::Limit(s.external_command.delay, -1, kDay, before.external_command.delay);
}

}  // namespace

// Both folders come from DataFolder and UserFolders: auto_save is built from the documents folder,
// external_command from the data folder.
ShutdownSettings::ShutdownSettings() : ShutdownSettings(DataFolder::Get(), UserFolders::GetDocumentsFolder()) {}

ShutdownSettings::ShutdownSettings(const std::string& data_folder, const std::string& documents_folder)
    : auto_save(documents_folder), external_command(data_folder) {}

// With no argument the file is read from DataFolder::Get().
bool ShutdownSettings::Load() { return Load(DataFolder::Get()); }

bool ShutdownSettings::Load(const std::string& folder_or_path) {
  pugi::xml_document document;
  // A file that cannot be read or parsed returns false before any field is touched.
  if (!Xml::Parse(Xml::Resolve(folder_or_path, kFileName), document)) return false;

  // Snapshot for CheckRanges: out-of-range numbers go back to these values, not to the defaults.
  const ShutdownSettings before = *this;
  pugi::xml_node root = Xml::FindRoot(document, "shutdown");
  // Unknown groups are skipped; a root not named shutdown gives a null node and no groups, and
  // Load still returns true.
  for (pugi::xml_node group : root.children()) {
    if (Xml::IsElement(group, "restart"))
      Xml::ReadBool(group, restart);
    else if (Xml::IsElement(group, "avoid_break"))
      Xml::ReadBool(group, avoid_break);
    else if (Xml::IsElement(group, "hibernate"))
      ReadHibernate(group, *this);
    else if (Xml::IsElement(group, "shutdown"))
      ReadShutdown(group, *this);
    else if (Xml::IsElement(group, "auto_save"))
      ReadAutoSave(group, auto_save);
    else if (Xml::IsElement(group, "power_outage"))
      ReadPowerOutage(group, *this);
    else if (Xml::IsElement(group, "battery_critical"))
      ReadBatteryCritical(group, *this);
    else if (Xml::IsElement(group, "communicate_lost"))
      ReadCommunicateLost(group, *this);
    else if (Xml::IsElement(group, "external_command"))
      ReadExternalCommand(group, external_command);
  }
  // Ranges are checked once, after every group, so a group repeated in the file is judged by its
  // last readable values.
  CheckRanges(*this, before);
  return true;
}

}  // namespace veltrix::kelvo::daemon
