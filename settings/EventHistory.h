#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "system/posix/Syscall.h"

namespace veltrix::kelvo::daemon {

// The log of the power conditions that ended (history.txt, one line
// "code start duration" each) and, built from it, how often and for how long
// each condition held over four trailing periods. Appending keeps the totals
// current; the maintenance at start-up and every midnight drops records that
// have left the longest period and counts the rest again.
//
// Records are never lost to a damaged or unreadable file: a line that does
// not parse is skipped and the lines after it are kept, and a file that
// cannot be read is left as it is. The file is rewritten only whole, through
// a temporary file that replaces it.
//
// Not thread-safe: the service thread owns it and is the only code that
// touches the file.
class EventHistory {
 public:
  static constexpr char kFileName[] = "history.txt";
  static constexpr char kTemporaryName[] = "history_tmp";
  // A log larger than this is damaged (a real one holds a few hundred
  // kilobytes at most): it is kept aside as "history.txt.damaged" and only
  // its last kMaxFileBytes are read.
  static constexpr std::size_t kMaxFileBytes = 4 * 1024 * 1024;

  // Condition codes: 1 blackout, 2 under voltage, 3 over voltage, 4 boost,
  // 5 buck, 6 frequency failure. Others are not recorded.
  static constexpr int kFirstCode = 1;
  static constexpr int kLastCode = 6;

  struct Cell {
    std::int32_t count = 0;
    // Total duration; stops at the largest value rather than wrapping.
    std::int32_t seconds = 0;
  };
  // [period][code]; column 0 is unused.
  using Totals = std::array<std::array<Cell, 7>, 4>;

  // The periods end now and start this long before today's local midnight:
  // 7, 28, 84 and 168 days.
  static constexpr std::int64_t kPeriodSeconds[4] = {604800, 2419200, 7257600, 14515200};

  // `folder` holds the file; it ends in "/" (an empty one is the working
  // folder).
  explicit EventHistory(std::string folder);

  // Records a condition that began at `start` (seconds since 1970) and held
  // for `duration_seconds` whole seconds, and counts it in every period. A
  // code outside 1 to 6 is ignored; a negative duration (the clock was set
  // back meanwhile) is recorded as 0. A failure to write is not reported:
  // the totals count the record anyway.
  void Append(int code, std::int64_t start, std::int64_t duration_seconds);

  // Drops the records that began before the longest period, which starts at
  // local midnight of `now` (seconds since 1970) minus 168 days, and rebuilds
  // the totals from the rest.
  void Maintain(std::int64_t now);

  const Totals& GetTotals() const;

  // One recorded condition.
  struct Record {
    int code = 0;
    std::int64_t start = 0;
    std::int64_t duration = 0;
    bool operator==(const Record&) const = default;
  };
  // The records of the file that overlap [from, to] (seconds since 1970),
  // in file order; lines that do not parse are skipped. Empty when the file
  // cannot be read.
  std::vector<Record> Records(std::int64_t from, std::int64_t to) const;

 private:
  void Add(int period, int code, std::int64_t seconds);
  system::posix::sys::Result<std::string> KeepAsideAndReadTail() const;

  std::string path_;
  std::string temporary_;
  Totals totals_{};
};

}  // namespace veltrix::kelvo::daemon
