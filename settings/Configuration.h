#pragma once

#include <string>

namespace veltrix::kelvo::daemon {

// The user's runtime and alarm settings, kept in configuration.xml and
// changed through the settings requests. Durations and the quiet period are
// in seconds (the period as seconds after local midnight).
//
// Not thread-safe: the service thread owns it; other threads get copies.
struct Configuration {
  static constexpr char kFileName[] = "configuration.xml";

  // Runtime methods.
  static constexpr int kPreserve = 1;
  static constexpr int kKeepRun = 2;
  // Alarm modes.
  static constexpr int kAlarmEnable = 0;
  static constexpr int kAlarmDisable = 1;
  static constexpr int kAlarmOccasion = 2;
  // The longest preserve and keep-run times, in seconds (59 minutes); the
  // settings requests set whole minutes from 1 up to it.
  static constexpr int kMaximumTime = 59 * 60;

  // Reads configuration.xml from a folder (ending in "/" or naming an
  // existing folder) or the file at a full path. False when the file is
  // missing or not well-formed; the fields are then untouched. A field whose
  // element is missing or holds a word or number that does not parse also
  // stays as it was; so does a quiet-period time outside the day and a
  // preserve or keep-run time of 0 or less. A longer time than kMaximumTime
  // is taken as kMaximumTime.
  bool Load(const std::string& folder);
  // Writes the whole file, replacing it atomically. False when it cannot be
  // written; the earlier file then stays as it was.
  bool Save(const std::string& folder) const;

  // kPreserve or kKeepRun; any other value is written as keep-run.
  int runtime_method = kPreserve;
  int keep_run_time = 300;
  int preserve_time = 300;
  // The user's choice of the system action: hibernate (when the system can
  // at the moment of the decision) or, when false, power off.
  bool hibernate = true;
  bool sound = true;
  // kAlarmEnable, kAlarmDisable or kAlarmOccasion; any other value is
  // written as enable.
  int alarm_mode = kAlarmEnable;
  bool quiet_period = true;
  int period_from = 64800;
  int period_to = 28800;
};

}  // namespace veltrix::kelvo::daemon
