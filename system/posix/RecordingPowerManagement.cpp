/*
 * Keeps a log of power actions without carrying any of them out. Hibernate and PowerOff each pass
 * through Act. Act calls Record, which appends a time-stamped line to path_ and logs it. When the
 * action was taken and a sleep notice is set, Act sends the sleep notice at once. It sends the
 * wake-up either at once or from the sleeper_ thread after a delay read from the environment. Act,
 * the sleeper thread and the destructor share mutex_, stopping_ and sleeping_, so at most one
 * sleeper thread exists. Destruction ends a pending wait without sending its wake-up.
 */
#include "system/posix/RecordingPowerManagement.h"

#include <fcntl.h>
#include <time.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "system/posix/Syscall.h"
#include "system/DebugLogger.h"

namespace veltrix::system::posix {

namespace {

// An unset variable gives an empty view, so unset and empty compare the same against every literal
// the callers test.
std::string_view Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string_view(value) : std::string_view();
}

// Read again at every call, so a change to the environment takes effect on the next query.
std::string_view HibernateOverride() { return Environment("AMBERVALE_POWER_HIBERNATE"); }

}  // namespace

// The path is a plain concatenation, so data_folder must already end in a separator: "/tmp/x/"
// gives "/tmp/x/power-actions.log".
RecordingPowerManagement::RecordingPowerManagement(std::string data_folder)
    : path_(std::move(data_folder) + kFileName) {}

RecordingPowerManagement::~RecordingPowerManagement() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // stopping_ is set under mutex_ so that the sleeper's wait predicate, which reads it under the
    // same lock, cannot miss it between its check and its wait.
    stopping_ = true;
  }
  stop_.notify_all();
  // Joining keeps the sleeper from touching members after they are destroyed; the notify above
  // cuts its timed wait short, so the join does not last the full sleep.
  if (sleeper_.joinable()) sleeper_.join();
}

// Only "na" makes hibernation unsupported; unset, empty, "no", "refuse" or any other value counts
// as supported.
bool RecordingPowerManagement::IsHibernationSupported() { return HibernateOverride() != "na"; }

bool RecordingPowerManagement::IsHibernationAllowed() {
  auto value = HibernateOverride();
  return value != "na" && value != "no";
}

bool RecordingPowerManagement::Hibernate() {
  // Record runs in Act whether or not the request is taken, so a refused hibernate still leaves a
  // "hibernate refused" line.
  return Act("hibernate", IsHibernationAllowed() && HibernateOverride() != "refuse");
}

bool RecordingPowerManagement::PowerOff() { return Act("power off", Environment("AMBERVALE_POWER_OFF") != "refuse"); }

bool RecordingPowerManagement::Act(const std::string& action, bool taken) {
  // The line is written before any notice, and its success does not change the answer: a failed
  // append still returns `taken`.
  Record(taken ? action : action + " refused");
  // A refusal, or a missing sleep notice, ends here with no sleep or wake-up.
  if (!taken || !notice_) return taken;
  notice_(true);
  int seconds = kDefaultSleepSeconds;
  const std::string_view text = Environment("AMBERVALE_POWER_SLEEP_SECONDS");
  int given = 0;
  // Only a whole non-negative decimal is accepted: "1" gives 1, while "12x" is rejected because
  // end stops short of the text's end. "-5" is rejected by the given >= 0 test, and unset or empty
  // keeps kDefaultSleepSeconds.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), given);
  if (!text.empty() && error == std::errc() && end == text.data() + text.size() && given >= 0) seconds = given;
  // With zero seconds both notices are sent on the caller's thread before Act returns, so the
  // sequence {true, false} is complete when the call ends.
  if (seconds == 0) {
    notice_(false);
    return taken;
  }
  // A sleep still running (the owner asked again meanwhile) ends with its
  // own wake-up; this one then brings none.
  if (sleeper_.joinable()) {
    std::unique_lock<std::mutex> lock(mutex_);
    // A sleeper that has cleared sleeping_ is finished or only sending its wake-up, so it is
    // joined to make room for a new one. One still waiting is left alone, and this action then
    // starts no thread of its own.
    if (!sleeping_) sleeper_.join();
  }
  if (!sleeper_.joinable()) {
    sleeping_ = true;
    sleeper_ = std::thread([this, seconds] {
      std::unique_lock<std::mutex> lock(mutex_);
      // The predicate form returns true only when stopping_ was set, which is the destructor's
      // case, and false when the full delay passed.
      const bool stopped = stop_.wait_for(lock, std::chrono::seconds(seconds), [this] { return stopping_; });
      sleeping_ = false;
      // The lock is released before the callback so the notice runs without holding mutex_, which
      // the destructor and Act also take.
      lock.unlock();
      if (!stopped) notice_(false);
    });
  }
  return taken;
}

bool RecordingPowerManagement::ReserveHibernationFile(bool reserve) {
  Record(reserve ? "reserve hibernation file" : "release hibernation file");
  // Records the request but reserves nothing, so the answer is false in both directions.
  return false;
}

// static
std::string RecordingPowerManagement::FormatLocalTime(time_t when) {
  tm local{};
  if (localtime_r(&when, &local) == nullptr) return "?";
  // tm_gmtoff is in seconds east of UTC: -12600 becomes -210 minutes, giving sign '-' and "03:30"
  // below.
  int offset_minutes = static_cast<int>(local.tm_gmtoff / 60);
  char sign = offset_minutes < 0 ? '-' : '+';
  if (offset_minutes < 0) offset_minutes = -offset_minutes;
  // The fixed pattern needs 25 characters plus the terminator; the larger buffer leaves room for
  // years wider than four digits.
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, sign,
                offset_minutes / 60, offset_minutes % 60);
  return text;
}

bool RecordingPowerManagement::Record(const std::string& action) {
  // Each line has the form "<time stamp> <action>\n", for example "2024-05-01T14:03:07+02:00 power
  // off".
  const std::string line = FormatLocalTime(sys::WallClockSeconds()) + " " + action + "\n";
  system::DebugLogger::Instance().Log("power action recorded, not performed: " + action);
  // The file is opened for each record and closed straight after, so no descriptor is held between
  // actions; O_CREAT makes the file on first use, but not its folder.
  auto fd = sys::Open(path_, O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (!fd.ok()) {
    system::DebugLogger::Instance().Log("cannot open " + path_ + ": " + sys::ErrorText(fd.error));
    return false;
  }
  // One write of the whole line: O_APPEND keeps concurrent lines whole.
  auto written = sys::Write(fd.value, line.data(), line.size());
  sys::Close(fd.value);
  // A short write counts as a failure just as an error does, since the line on disk would be
  // incomplete.
  if (!written.ok() || static_cast<std::size_t>(written.value) != line.size()) {
    system::DebugLogger::Instance().Log("cannot append to " + path_);
    return false;
  }
  return true;
}

}  // namespace veltrix::system::posix
