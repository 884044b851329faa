// kelvouser's cost while idle: the tray polling a kelvod that watches the
// virtual UPS (an answer every 1500 ms), in a desktop session of its own
// (private session bus with a notification server and a tray watcher,
// virtual X display). Measured from outside through /proc: CPU seconds per
// hour, wake-ups per second and resident memory. Recording power backend.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "bench/ProcessSample.h"
#include "system/System.h"
#include "tray/testing/DesktopSession.h"

namespace {

using namespace veltrix;
namespace fs = std::filesystem;

void BM_TrayIdle(benchmark::State& state) {
  const std::string name = "kelvouser-idle-" + std::to_string(getpid());
  const fs::path folder = fs::temp_directory_path() / name;
  fs::create_directories(folder / "devices");
  setenv("AMBERVALE_POWER", "dry-run", 1);
  setenv("AMBERVALE_DATA_DIR", (folder.string() + "/").c_str(), 1);
  setenv("AMBERVALE_IPC_NAMESPACE", name.c_str(), 1);
  setenv("AMBERVALE_VIRTUAL_DEVICES", (folder / "devices").c_str(), 1);
  setenv("AMBERVALE_CONFIG_DIR", (folder / "config").c_str(), 1);
  kelvo::tray::posix::DesktopSession session;
  if (!session.Unavailable().empty()) {
    state.SkipWithError(session.Unavailable().c_str());
    return;
  }
  auto simulator = system::System::Instance().CreateProcess();
  simulator->Start(UPSSIM_PROGRAM, "--dir " + (folder / "devices").string() + " --quiet", "",
                   system::Process::kDetached);
  auto daemon = system::System::Instance().CreateProcess();
  daemon->Start(KELVOD_PROGRAM, "", "", system::Process::kDetached);
  std::this_thread::sleep_for(std::chrono::seconds(3));  // the daemon answers
  auto tray = system::System::Instance().CreateProcess();
  tray->Start(KELVOUSER_PROGRAM, "", "", system::Process::kDetached);
  const auto window = std::chrono::seconds(static_cast<long>(state.range(0)));
  std::this_thread::sleep_for(std::chrono::seconds(5));  // icon registered, polling
  bench::ProcessSample before, after;
  for (auto _ : state) {
    before = bench::ProcessSample::Take(tray->GetProcessId());
    std::this_thread::sleep_for(window);
    after = bench::ProcessSample::Take(tray->GetProcessId());
  }
  const double seconds = std::chrono::duration<double>(window).count();
  bench::ProcessSample::Report(state, before, after, seconds);
  tray->Terminate();
  daemon->Terminate();
  simulator->Terminate();
  fs::remove_all(folder);
}
BENCHMARK(BM_TrayIdle)->Arg(60)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
