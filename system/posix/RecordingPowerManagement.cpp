#include "system/posix/RecordingPowerManagement.h"

#include <fcntl.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "system/posix/Syscall.h"
#include "utility/DebugLogger.h"

namespace veltrix::system::posix {

namespace {

std::string_view HibernateOverride() {
  const char* value = std::getenv("AMBERVALE_POWER_HIBERNATE");
  return value != nullptr ? std::string_view(value) : std::string_view();
}

}  // namespace

RecordingPowerManagement::RecordingPowerManagement(std::string data_folder)
    : path_(std::move(data_folder) + kFileName) {}

bool RecordingPowerManagement::IsHibernationSupported() { return HibernateOverride() != "na"; }

bool RecordingPowerManagement::IsHibernationAllowed() {
  auto value = HibernateOverride();
  return value != "na" && value != "no";
}

bool RecordingPowerManagement::Hibernate() {
  Record("hibernate");
  return IsHibernationAllowed();
}

bool RecordingPowerManagement::PowerOff() {
  Record("power off");
  return true;
}

bool RecordingPowerManagement::ReserveHibernationFile(bool reserve) {
  Record(reserve ? "reserve hibernation file" : "release hibernation file");
  return false;
}

// static
std::string RecordingPowerManagement::FormatLocalTime(time_t when) {
  tm local{};
  if (localtime_r(&when, &local) == nullptr) return "?";
  int offset_minutes = static_cast<int>(local.tm_gmtoff / 60);
  char sign = offset_minutes < 0 ? '-' : '+';
  if (offset_minutes < 0) offset_minutes = -offset_minutes;
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, sign,
                offset_minutes / 60, offset_minutes % 60);
  return text;
}

bool RecordingPowerManagement::Record(const std::string& action) {
  const std::string line = FormatLocalTime(sys::WallClockSeconds()) + " " + action + "\n";
  utility::DebugLogger::Instance().Log("power action recorded, not performed: " + action);
  auto fd = sys::Open(path_, O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (!fd.ok()) {
    utility::DebugLogger::Instance().Log("cannot open " + path_ + ": " + sys::ErrorText(fd.error));
    return false;
  }
  // One write of the whole line: O_APPEND keeps concurrent lines whole.
  auto written = sys::Write(fd.value, line.data(), line.size());
  sys::Close(fd.value);
  if (!written.ok() || static_cast<std::size_t>(written.value) != line.size()) {
    utility::DebugLogger::Instance().Log("cannot append to " + path_);
    return false;
  }
  return true;
}

}  // namespace veltrix::system::posix
