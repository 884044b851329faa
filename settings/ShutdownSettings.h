#pragma once

#include <string>

#include "settings/AutoSaveSettings.h"
#include "settings/ExternalCommandSettings.h"

namespace veltrix::kelvo::daemon {

// The protection policy of shutdown.xml: when to shut the computer down, how,
// and what to do before. The daemon and the tray program read it with the
// same defaults so that both act on one policy. The programs never write it.
// Durations are in seconds.
//
// Not thread-safe: load it on one thread, then share copies or const
// references.
class ShutdownSettings {
 public:
  static constexpr char kFileName[] = "shutdown.xml";

  // Defaults for this program and user: the data folder and the user's
  // documents folder.
  ShutdownSettings();
  // Defaults for the given folders; `data_folder` ends in "/", an empty
  // `documents_folder` means it is unknown.
  ShutdownSettings(const std::string& data_folder, const std::string& documents_folder);

  // Reads shutdown.xml from the data folder.
  bool Load();
  // Reads shutdown.xml from a folder (ending in "/" or naming an existing
  // folder) or the file at a full path. Fields the file names are
  // overwritten, in document order, so the last occurrence wins; exception
  // entries are appended. A negative duration keeps the value from before,
  // one above its range (see the fields) is taken as the largest. False when
  // the file is missing or not well-formed; the fields are then untouched.
  bool Load(const std::string& folder_or_path);

  bool restart = true;
  bool avoid_break = true;

  // Shut down instead of hibernating.
  bool hibernate_suppress = false;
  bool hibernate_enable = true;
  bool hibernate_force = true;
  // Switch the UPS output off, after the delay, when hibernating.
  bool hibernate_ups_off = true;
  // Up to 3600 s, as the other durations below unless stated.
  int hibernate_ups_off_delay = 120;

  bool shutdown_enable = true;
  // Switch the UPS output off, after the delay, when powering off.
  bool shutdown_ups_off = true;
  int shutdown_ups_off_delay = 120;

  AutoSaveSettings auto_save;

  bool power_outage_shutdown = true;
  int power_outage_flag_sustained = 10;
  int power_outage_succeed_delay = 60;
  int power_outage_warning_sustained = 10;

  bool battery_critical_shutdown = true;
  int battery_critical_runtime_remaining = 120;
  int battery_critical_warning_sustained = 3;

  bool communicate_lost_shutdown = true;
  // Up to 86400 s.
  int communicate_lost_sustained = 60;
  int communicate_lost_warning_sustained = 10;

  ExternalCommandSettings external_command;

  // How long before a scheduled switch-off the schedule acts. Not in the
  // file.
  int schedule_lead_time = 30;
};

}  // namespace veltrix::kelvo::daemon
