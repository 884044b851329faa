// kelvod's cost while idle: the daemon watching the virtual UPS at the
// default polling rate, measured from outside through /proc: CPU seconds per
// hour, wake-ups per second (context switches of all its threads) and
// resident memory. Runs the real programs with the recording power backend.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

#include "bench/ProcessSample.h"
#include "system/System.h"

namespace {

using namespace veltrix;
namespace fs = std::filesystem;

void BM_DaemonIdle(benchmark::State& state) {
  const fs::path folder = fs::temp_directory_path() / ("kelvod-idle-" + std::to_string(getpid()));
  fs::create_directories(folder / "devices");
  setenv("AMBERVALE_POWER", "dry-run", 1);
  setenv("AMBERVALE_DATA_DIR", (folder.string() + "/").c_str(), 1);
  setenv("AMBERVALE_IPC_NAMESPACE", ("kelvod-idle-" + std::to_string(getpid())).c_str(), 1);
  setenv("AMBERVALE_VIRTUAL_DEVICES", (folder / "devices").c_str(), 1);
  auto simulator = system::System::Instance().CreateProcess();
  simulator->Start(UPSSIM_PROGRAM, "--dir " + (folder / "devices").string() + " --quiet", "",
                   system::Process::kDetached);
  auto daemon = system::System::Instance().CreateProcess();
  daemon->Start(KELVOD_PROGRAM, "", "", system::Process::kDetached);
  const auto settle = std::chrono::seconds(5);
  const auto window = std::chrono::seconds(static_cast<long>(state.range(0)));
  std::this_thread::sleep_for(settle);  // connected and polling
  bench::ProcessSample before, after;
  for (auto _ : state) {
    before = bench::ProcessSample::Take(daemon->GetProcessId());
    std::this_thread::sleep_for(window);
    after = bench::ProcessSample::Take(daemon->GetProcessId());
  }
  const double seconds = std::chrono::duration<double>(window).count();
  bench::ProcessSample::Report(state, before, after, seconds);
  daemon->Terminate();
  simulator->Terminate();
  fs::remove_all(folder);
}
BENCHMARK(BM_DaemonIdle)->Arg(30)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
