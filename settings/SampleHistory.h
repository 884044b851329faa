#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace veltrix::kelvo::daemon {

// What the UPS reported over the last 7 days, one sample a minute: input
// voltage, load and battery charge, kept in history_sample.xml so that the
// charts of the window survive a restart of the service.
//
// The samples live in a ring of one slot per minute; a slot holds the minute
// it was taken in, so that a slot left from an older round of the ring is
// never taken for a newer one. Times are seconds since 1970 (UTC minutes:
// the file and the ring do not depend on the time zone).
//
// The file: root "samples"; one child "hour" per UTC hour that holds a
// sample, attribute "start" (seconds since 1970, a multiple of 3600), its
// text 60 fields separated by ";", one per minute, each empty (no sample) or
// "voltage load charge" in decimal, where "-" stands for a value the UPS
// does not report. It is rewritten whole through AtomicFile, like the energy
// table and for the same reasons at the same moments: when a sample begins
// another hour, after a write that failed, and by Flush; a crash loses at
// most the current hour. A damaged file loses only what does not hold: an
// hour whose start does not parse or lies outside the 7 days, a field that
// does not parse or is out of range.
//
// Not thread-safe: the service thread owns it.
class SampleHistory {
 public:
  static constexpr char kFileName[] = "history_sample.xml";
  static constexpr int kMinutes = 7 * 24 * 60;
  // A full file with the widest numbers is about 250 kB.
  static constexpr std::size_t kMaxFileBytes = 1024 * 1024;
  // The largest values a sample holds; larger readings are clamped.
  static constexpr int kMaxVoltage = 999;
  static constexpr int kMaxPercent = 999;
  static constexpr int kUnknown = -1;

  struct Sample {
    int input_voltage = 0;
    // kUnknown where the UPS does not report it.
    int load_percent = kUnknown;
    int battery_capacity = kUnknown;
    bool operator==(const Sample&) const = default;
  };

  // One span of a range: the average of the samples in it (rounded), or
  // none.
  struct Bucket {
    bool present = false;
    Sample average;
    bool operator==(const Bucket&) const = default;
  };

  // `folder` holds the file; it ends in "/" (an empty one is the working
  // folder), or it names the file itself.
  explicit SampleHistory(const std::string& folder);

  // Keeps `sample` as the one of now's minute (a second sample in the same
  // minute replaces the first); values out of range are clamped. Rewrites
  // the file when the sample begins another hour than the one before, or the
  // last write failed. False when a write was due and failed.
  bool Add(const Sample& sample, std::int64_t now);

  // Writes the file if it lacks samples. True when nothing was left to write
  // or the write succeeded.
  bool Flush();

  // Reads the file, replacing every sample; samples older than 7 days
  // before `now` or after it are left out. False when the file is missing
  // or not well-formed; the samples then stay as they were.
  bool Load(std::int64_t now);

  bool Save();

  // `count` spans of `step` seconds (a multiple of 60), the first beginning
  // at `start`, each with the average of its samples.
  std::vector<Bucket> Range(std::int64_t start, int step, int count) const;

  // The file's content for the current samples.
  std::string Serialize() const;

  const std::string& Path() const;

 private:
  static constexpr std::int64_t kEmpty = INT64_MIN;
  struct Slot {
    std::int64_t minute = kEmpty;  // seconds since 1970 / 60
    Sample sample;
  };
  Slot& SlotOf(std::int64_t minute);
  const Slot* Find(std::int64_t minute) const;

  std::string path_;
  std::vector<Slot> slots_;
  std::int64_t last_hour_ = -1;
  bool unsaved_ = false;
};

}  // namespace veltrix::kelvo::daemon
