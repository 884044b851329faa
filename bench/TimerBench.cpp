// Timer service: how late entries fire on an idle machine.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <vector>

#include "bench/Percentiles.h"
#include "system/System.h"
#include "utility/TimerImp.h"
#include "utility/posix/BootTickSource.h"

namespace {

using namespace veltrix;
using Clock = std::chrono::steady_clock;

class Probe : public utility::Timerable {
 public:
  void OnTimer(int) override {
    fired_at = Clock::now();
    done->Set();
  }
  Clock::time_point fired_at;
  std::unique_ptr<system::Synchronize> done = system::System::Instance().CreateSynchronize(true);
};

// One entry at a time with delays of 1 to 20 ms: lateness = firing time minus
// the time the delay asked for.
void BM_TimerLateness(benchmark::State& state) {
  Probe probe;
  utility::TimerImp timer(std::make_unique<utility::posix::BootTickSource>(), utility::TimerImp::Mode::kThreaded);
  std::mt19937 random(42);
  std::vector<double> lateness;
  for (auto _ : state) {
    unsigned delay = 1 + random() % 20;
    auto added = Clock::now();
    timer.Add(&probe, delay, 0, 0);
    probe.done->Wait(system::Synchronize::kInfinite);
    lateness.push_back(
        std::chrono::duration<double, std::nano>(probe.fired_at - added - std::chrono::milliseconds(delay)).count());
  }
  bench::Percentiles::Report(state, lateness);
}
BENCHMARK(BM_TimerLateness)->Iterations(300)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
