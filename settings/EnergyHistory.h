#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace veltrix::kelvo::daemon {

// The energy drawn through the UPS over the last year: an hour-by-day table
// (365 day rows, 24 hour cells each) into which the load, in watts, is
// sampled once a minute, kept in history_watt.xml, and the energy of the
// current hour, today, the last week, month and year derived from it in
// watt-hours.
//
// A cell holds one hour of one day: the time of its first sample, the sum of
// its samples and their number, so that its average is the hour's energy in
// watt-hours. Rows are chosen by the local day of the year; 31 December of a
// leap year shares the row of 30 December. Every total runs up to now: the
// hour in progress counts with what it has drawn so far (a minute's share
// of each sample), so that a load shows in the totals from its first
// sample on, not only from the next day.
//
// The whole file is rewritten through AtomicFile, so that a reader or a
// power cut never meets half a table; a write that fails leaves the old file
// and keeps the table in memory. It is rewritten when an hour's cell is
// complete (the first sample of another cell), at the first sample after a
// load, after a write that failed, and by Flush; not at every sample: the
// table is about 1 MB, and a minute-by-minute rewrite would cost the disk
// 1.3 GB a day and the service a page-faulting megabyte every minute. A
// crash loses at most the current hour's samples, which only makes that
// hour's average rest on fewer of them.
//
// Times are seconds since 1970; local dates come from the process's time
// zone, read again at every call.
//
// Not thread-safe: the service thread owns it.
class EnergyHistory {
 public:
  static constexpr char kFileName[] = "history_watt.xml";
  static constexpr int kDays = 365;
  // The largest history_watt.xml that is read: a full table with the
  // widest numbers is about 1.2 MB.
  static constexpr std::size_t kMaxFileBytes = 4 * 1024 * 1024;
  static constexpr int kHours = 24;

  struct Cell {
    // When the first sample of the cell's current run was taken; 0 for a
    // cell never used. Kept in 64 bits so that it holds times past 2038.
    std::int64_t past_time = 0;
    // The sum of the watt samples; stops at the largest value rather than
    // wrapping.
    std::int32_t during_amount = 0;
    // How many samples were summed.
    std::int32_t record_times = 0;

    bool operator==(const Cell&) const = default;
  };

  // Watt-hours up to now; each stops at the largest value rather than
  // wrapping. A week, month or year is that many local days ending with
  // today (the month has as many days as the current one, the year 365).
  struct Totals {
    std::int32_t week = 0;
    std::int32_t month = 0;
    std::int32_t year = 0;
    // Today since local midnight, and the hour in progress.
    std::int32_t day = 0;
    std::int32_t hour = 0;

    bool operator==(const Totals&) const = default;
  };

  // `folder` holds the file; it ends in "/" (an empty one is the working
  // folder), or it names the file itself.
  explicit EnergyHistory(const std::string& folder);

  // The load in watts from the UPS's rated power and its load in percent,
  // truncated. A reading that would be negative (a faulty UPS) gives 0, one
  // beyond the 32-bit range the largest value.
  static std::int32_t Watts(int rated_power, int load_percent);

  // Adds one sample of `watts` (negative counts as 0) taken at `now` to the
  // cell of now's local day and hour and recomputes the totals; rewrites the
  // file when the sample begins another cell than the one before, or no
  // write has succeeded since the last failure or load. A cell whose run is
  // not from now's local day is restarted first, so that an hour of today
  // never continues the same hour of a year ago. False when a write was due
  // and failed; the sample is kept anyway.
  bool Sample(std::int32_t watts, std::int64_t now);

  // Writes the table if it holds samples the file does not. True when
  // nothing was left to write or the write succeeded. The owner calls it
  // when sampling ends (the UPS went away, the service stops).
  bool Flush();

  // Whether samples wait for the next write.
  bool HasUnsavedSamples() const;

  // Reads the file, replacing the whole table, and recomputes the totals.
  // False when the file is missing or not well-formed; the table and totals
  // then stay as they were. Elements out of place are skipped: a day or hour
  // counts only at its own position among its siblings. A value that does
  // not parse, is negative or, for a time, lies after `now` is skipped.
  bool Load(std::int64_t now);

  // Writes the whole table to the file. False when it could not be written.
  bool Save();

  // Recomputes the totals as of `now`: the average of every cell whose run
  // began between the start of the period (local midnight 6 days, the days
  // of now's month less one, or 364 days before today) and now, both
  // inclusive; the cell of the hour in progress gives the sum of its
  // samples over 60 instead (never more than its average). A cell without
  // samples contributes nothing.
  void ComputeTotals(std::int64_t now);

  const Totals& GetTotals() const;

  // The watt-hours of the local hour that begins at `hour_start`, as the
  // totals count it at `now` (the hour in progress with what it has drawn
  // so far); none when the table holds no run of that hour.
  std::optional<std::int32_t> HourEnergy(std::int64_t hour_start, std::int64_t now) const;

  // Row and hour of a cell; out-of-range arguments throw std::out_of_range.
  const Cell& GetCell(int row, int hour) const;
  void SetCell(int row, int hour, const Cell& cell);

  // The row for a local day of the year (0 = 1 January, up to 365).
  static int Row(int day_of_year);

  // The file's content for the current table: root "wattages", "day_1" to
  // "day_365", each with "hour_0" to "hour_23", each with "past_time",
  // "during_amount" and "record_times"; no declaration, no whitespace.
  std::string Serialize() const;
  // The same into `out`, replacing its content and reusing its capacity.
  void SerializeInto(std::string& out) const;

  const std::string& Path() const;

 private:
  static std::size_t Index(int row, int hour);

  static constexpr std::size_t kNoCell = static_cast<std::size_t>(-1);

  std::string path_;
  std::vector<Cell> cells_;
  Totals totals_{};
  // The cell the last sample went to; kNoCell before the first.
  std::size_t last_cell_ = kNoCell;
  bool unsaved_ = false;
  // Save's text, kept between writes so that its megabyte is not mapped and
  // faulted in afresh each time.
  std::string text_;
};

}  // namespace veltrix::kelvo::daemon
