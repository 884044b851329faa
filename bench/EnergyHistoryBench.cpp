// Energy history: the once-a-minute cost of a sample, which rewrites the
// whole history_watt.xml (8760 cells, about 1 MB) through a synced atomic
// replace, and of the pieces of it.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "settings/EnergyHistory.h"

namespace {

using veltrix::kelvo::daemon::EnergyHistory;

// 2024-03-16 12:00 UTC.
constexpr std::int64_t kNow = 1710590400;

// A folder of the benchmark's own, removed at the end.
class Folder {
 public:
  Folder()
      : path_(std::filesystem::temp_directory_path() / ("energy-bench-" + std::to_string(getpid()))) {
    std::filesystem::create_directories(path_);
  }
  ~Folder() { std::filesystem::remove_all(path_); }
  std::string Path() const { return path_.string() + "/"; }

 private:
  std::filesystem::path path_;
};

// Every cell used, with values as wide as a year of real samples makes them.
void Fill(EnergyHistory& history) {
  for (int row = 0; row < EnergyHistory::kDays; ++row) {
    for (int hour = 0; hour < EnergyHistory::kHours; ++hour) {
      history.SetCell(row, hour, EnergyHistory::Cell{kNow - 86400 * (row + 1) + 3600 * hour, 123456, 60});
    }
  }
}

// What the daemon pays each minute: add the sample, rewrite the file, and
// scan the table for the totals.
void BM_EnergySample(benchmark::State& state) {
  Folder folder;
  EnergyHistory history(folder.Path());
  Fill(history);
  std::int64_t now = kNow;
  for (auto _ : state) {
    if (!history.Sample(250, now)) state.SkipWithError("write failed");
    now += 60;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(history.Serialize().size()));
}
BENCHMARK(BM_EnergySample)->Unit(benchmark::kMillisecond);

// The rewrite alone.
void BM_EnergySave(benchmark::State& state) {
  Folder folder;
  EnergyHistory history(folder.Path());
  Fill(history);
  for (auto _ : state) {
    if (!history.Save()) state.SkipWithError("write failed");
  }
}
BENCHMARK(BM_EnergySave)->Unit(benchmark::kMillisecond);

// Building the text without writing it.
void BM_EnergySerialize(benchmark::State& state) {
  EnergyHistory history("");
  Fill(history);
  for (auto _ : state) benchmark::DoNotOptimize(history.Serialize());
}
BENCHMARK(BM_EnergySerialize)->Unit(benchmark::kMillisecond);

// Reading a full file back, as at start-up.
void BM_EnergyLoad(benchmark::State& state) {
  Folder folder;
  EnergyHistory history(folder.Path());
  Fill(history);
  history.Save();
  for (auto _ : state) benchmark::DoNotOptimize(history.Load(kNow));
}
BENCHMARK(BM_EnergyLoad)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
