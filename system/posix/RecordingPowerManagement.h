#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "system/PowerManagement.h"

namespace veltrix::system::posix {

// Power management that performs nothing: every action is traced and
// appended, with the local time, to the file kFileName in the data folder,
// one line "<ISO 8601 local time> <action>" ("<action> refused" when it was
// refused). An action taken is followed by the sleep notice's sleep and
// wake-up, so that the owner behaves as after a machine that went down and
// came back: the sleep at once, the wake-up after AMBERVALE_POWER_SLEEP_SECONDS
// (whole seconds, 0 for at once; kDefaultSleepSeconds when unset or not a
// number), as a machine woken by its user, while the UPS does what it was
// told meanwhile. A delayed wake-up comes from a thread of the backend's
// own, and not at all once the backend is destroyed.
//
// The environment decides, read at each call, so that a test can take every
// path: AMBERVALE_POWER_HIBERNATE "no" (hibernation not allowed now), "na"
// (not supported) or "refuse" (allowed, but the request is refused);
// AMBERVALE_POWER_OFF "refuse" (power-off refused). Any thread; concurrent
// actions append whole lines.
class RecordingPowerManagement final : public PowerManagement {
 public:
  static constexpr const char* kFileName = "power-actions.log";
  // Longer than the UPS's default output-off delay (120 s): by the wake-up
  // the UPS has cut its output, as it does under a machine that really
  // sleeps.
  static constexpr int kDefaultSleepSeconds = 180;

  explicit RecordingPowerManagement(std::string data_folder);
  ~RecordingPowerManagement() override;
  RecordingPowerManagement(const RecordingPowerManagement&) = delete;
  RecordingPowerManagement& operator=(const RecordingPowerManagement&) = delete;

  bool IsHibernationSupported() override;
  bool IsHibernationAllowed() override;
  // Recorded as "hibernate"; taken when allowed and not to be refused.
  bool Hibernate() override;
  // Recorded as "power off"; taken unless to be refused.
  bool PowerOff() override;
  // Recorded as "reserve hibernation file" or "release hibernation file";
  // answers false like the real backend.
  bool ReserveHibernationFile(bool reserve) override;
  void SetSleepNotice(SleepNotice notice) override { notice_ = std::move(notice); }

  // The line's time stamp: local time with its offset from UTC, such as
  // "2024-05-01T14:03:07+02:00".
  static std::string FormatLocalTime(time_t when);

 private:
  // Traces the action and appends its line; false when the file could not
  // be written.
  bool Record(const std::string& action);
  // Records the action (as refused unless `taken`); after one taken, plays
  // the sleep and the wake-up. Answers `taken`.
  bool Act(const std::string& action, bool taken);

  std::string path_;
  SleepNotice notice_;
  // The delayed wake-up, one at a time: an action taken while the machine
  // still "sleeps" is woken by the wake-up already due.
  std::mutex mutex_;
  std::condition_variable stop_;
  bool stopping_ = false;
  bool sleeping_ = false;
  std::thread sleeper_;
};

}  // namespace veltrix::system::posix
