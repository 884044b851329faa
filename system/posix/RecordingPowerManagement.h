#pragma once

#include <string>

#include "system/PowerManagement.h"

namespace veltrix::system::posix {

// Power management that performs nothing: every action is traced and
// appended, with the local time, to the file kFileName in the data folder,
// one line "<ISO 8601 local time> <action>". Hibernation is supported and
// allowed unless the environment variable AMBERVALE_POWER_HIBERNATE says
// "no" (not allowed) or "na" (not supported), read at each call, so that a
// test can take the power-off path. Any thread; concurrent actions append
// whole lines.
class RecordingPowerManagement final : public PowerManagement {
 public:
  static constexpr const char* kFileName = "power-actions.log";

  explicit RecordingPowerManagement(std::string data_folder);

  bool IsHibernationSupported() override;
  bool IsHibernationAllowed() override;
  // Recorded as "hibernate"; answers IsHibernationAllowed.
  bool Hibernate() override;
  // Recorded as "power off"; answers true.
  bool PowerOff() override;
  // Recorded as "reserve hibernation file" or "release hibernation file";
  // answers false like the real backend.
  bool ReserveHibernationFile(bool reserve) override;

  // The line's time stamp: local time with its offset from UTC, such as
  // "2024-05-01T14:03:07+02:00".
  static std::string FormatLocalTime(time_t when);

 private:
  // Traces the action and appends its line; false when the file could not
  // be written.
  bool Record(const std::string& action);

  std::string path_;
};

}  // namespace veltrix::system::posix
