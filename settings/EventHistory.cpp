#include "settings/EventHistory.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <ctime>
#include <limits>
#include <string_view>

#include "settings/AtomicFile.h"
#include "system/posix/Syscall.h"
#include "system/DebugLogger.h"

namespace veltrix::kelvo::daemon {
namespace {

namespace sys = veltrix::system::posix::sys;

constexpr int kPeriods = 4;
constexpr int kLongestPeriod = kPeriods - 1;

using Record = EventHistory::Record;

// Reads one decimal number and the separator after it (`end` when it is the
// last field).
template <typename T>
bool ReadField(std::string_view& text, T& value, bool last) {
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  auto [next, error] = std::from_chars(begin, end, value);
  if (error != std::errc() || next == begin) return false;
  if (last) return next == end;
  if (next == end || *next != ' ') return false;
  text.remove_prefix(static_cast<std::size_t>(next - begin) + 1);
  return true;
}

// "code start duration" exactly; a line cut short by a crash, or with
// anything else in it, does not parse.
bool Parse(std::string_view line, Record& record) {
  return ReadField(line, record.code, false) && ReadField(line, record.start, false) &&
         ReadField(line, record.duration, true) && record.duration >= 0 &&
         record.duration <= std::numeric_limits<std::int32_t>::max();
}

std::string Format(int code, std::int64_t start, std::int64_t duration) {
  // Appended piece by piece: GCC 12 at -O3 misreads a chain of operator+
  // on temporaries as overlapping copies (-Werror=restrict).
  std::string line = std::to_string(code);
  line.append(" ").append(std::to_string(start)).append(" ").append(std::to_string(duration)).append("\n");
  return line;
}

bool IsRecorded(int code) { return code >= EventHistory::kFirstCode && code <= EventHistory::kLastCode; }

// Calls `visit` with each line (without its line end) that holds a record of
// a recorded code, and the record; other lines are passed over.
template <typename Visit>
void ForEachRecord(std::string_view rest, Visit visit) {
  while (!rest.empty()) {
    auto newline = rest.find('\n');
    std::string_view line = rest.substr(0, newline);
    rest.remove_prefix(newline == std::string_view::npos ? rest.size() : newline + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    Record record;
    if (Parse(line, record) && IsRecorded(record.code)) visit(line, record);
  }
}

// Local midnight at the start of the day of `now`. The time zone is read
// again each time, so a change of zone counts from the next maintenance on.
std::int64_t LocalMidnight(std::int64_t now) {
  tzset();
  std::time_t time = static_cast<std::time_t>(now);
  std::tm local{};
  if (localtime_r(&time, &local) == nullptr) return now;
  local.tm_hour = 0;
  local.tm_min = 0;
  local.tm_sec = 0;
  local.tm_isdst = -1;
  std::time_t midnight = std::mktime(&local);
  return midnight == static_cast<std::time_t>(-1) ? now : static_cast<std::int64_t>(midnight);
}

bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    auto written = sys::Write(fd, text.data() + done, text.size() - done);
    if (!written.ok() || written.value <= 0) return false;
    done += static_cast<std::size_t>(written.value);
  }
  return true;
}

// Whether the file ends inside a line, as it does when a crash cut the last
// append short. The next record then starts on a line of its own, so that
// only the cut one is lost.
bool EndsInsideALine(int fd) {
  auto status = sys::FileStatus(fd);
  if (!status.ok() || status.value.st_size == 0) return false;
  char last = '\n';
  auto read = sys::ReadAt(fd, &last, 1, status.value.st_size - 1);
  return read.ok() && read.value == 1 && last != '\n';
}

std::string InFolder(const std::string& folder, const char* name) {
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

}  // namespace

EventHistory::EventHistory(std::string folder)
    : path_(InFolder(folder, kFileName)), temporary_(InFolder(folder, kTemporaryName)) {}

void EventHistory::Append(int code, std::int64_t start, std::int64_t duration_seconds) {
  if (!IsRecorded(code)) return;
  std::int64_t duration = std::clamp<std::int64_t>(duration_seconds, 0, std::numeric_limits<std::int32_t>::max());

  // Only a regular file is appended to: a FIFO or device in its place would
  // block the service or take the records elsewhere.
  auto fd = sys::Open(path_, O_RDWR | O_APPEND | O_CREAT | O_NONBLOCK, 0644);
  if (fd.ok()) {
    auto status = sys::FileStatus(fd.value);
    if (!status.ok() || !S_ISREG(status.value.st_mode)) {
      sys::Close(fd.value);
      fd.error = EINVAL;
      fd.value = -1;
    }
  }
  if (fd.ok()) {
    std::string line = Format(code, start, duration);
    if (EndsInsideALine(fd.value)) line.insert(line.begin(), '\n');
    if (WriteAll(fd.value, line)) sys::FileSync(fd.value);
    sys::Close(fd.value);
  }

  for (int period = 0; period < kPeriods; ++period) Add(period, code, duration);
}

void EventHistory::Maintain(std::int64_t now) {
  totals_ = Totals{};

  auto content = sys::ReadFileLimited(path_, kMaxFileBytes);
  // A file larger than any real log (a flood, or a planted file) is kept
  // aside whole and only its newest records are read: those are the ones
  // the periods count.
  if (!content.ok() && content.error == EFBIG) content = KeepAsideAndReadTail();
  // A file that exists but cannot be read is left alone: replacing it would
  // throw its records away. The totals stay empty until it can be read.
  if (!content.ok() && content.error != ENOENT) return;

  const std::int64_t midnight = LocalMidnight(now);
  std::int64_t period_start[kPeriods];
  for (int period = 0; period < kPeriods; ++period) period_start[period] = midnight - kPeriodSeconds[period];

  std::string kept;
  ForEachRecord(content.value, [&](std::string_view line, const Record& record) {
    if (record.start < period_start[kLongestPeriod]) return;
    kept.append(line);
    kept.push_back('\n');
    for (int period = 0; period < kPeriods; ++period) {
      if (record.start >= period_start[period]) Add(period, record.code, record.duration);
    }
  });

  AtomicFile::Write(path_, kept, temporary_);
}

system::posix::sys::Result<std::string> EventHistory::KeepAsideAndReadTail() const {
  const std::string aside = path_ + ".damaged";
  if (!sys::Rename(path_, aside).ok()) return {{}, EFBIG};
  system::DebugLogger::Instance().Log("EventHistory: " + path_ + " is larger than " + std::to_string(kMaxFileBytes) +
                                       " bytes; kept as " + aside + ", its newest records are read");
  auto fd = sys::Open(aside, O_RDONLY);
  if (!fd.ok()) return {{}, ENOENT};
  std::string tail;
  auto status = sys::FileStatus(fd.value);
  if (status.ok() && status.value.st_size > 0) {
    const off_t size = status.value.st_size;
    const off_t start = size > static_cast<off_t>(kMaxFileBytes) ? size - static_cast<off_t>(kMaxFileBytes) : 0;
    tail.resize(static_cast<std::size_t>(size - start));
    auto read = sys::ReadAt(fd.value, tail.data(), tail.size(), start);
    tail.resize(read.ok() ? static_cast<std::size_t>(read.value) : 0);
    // The first line is most likely cut.
    if (start > 0) {
      auto newline = tail.find('\n');
      tail.erase(0, newline == std::string::npos ? tail.size() : newline + 1);
    }
  }
  sys::Close(fd.value);
  return {std::move(tail), 0};
}

const EventHistory::Totals& EventHistory::GetTotals() const { return totals_; }

std::vector<EventHistory::Record> EventHistory::Records(std::int64_t from, std::int64_t to) const {
  std::vector<Record> records;
  auto content = sys::ReadFileLimited(path_, kMaxFileBytes);
  if (!content.ok()) return records;
  ForEachRecord(content.value, [&](std::string_view, const Record& record) {
    if (record.start <= to && record.start + record.duration >= from) records.push_back(record);
  });
  return records;
}

void EventHistory::Add(int period, int code, std::int64_t seconds) {
  Cell& cell = totals_[period][code];
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  if (cell.count < kMax) ++cell.count;
  cell.seconds = static_cast<std::int32_t>(std::min<std::int64_t>(cell.seconds + seconds, kMax));
}

}  // namespace veltrix::kelvo::daemon
