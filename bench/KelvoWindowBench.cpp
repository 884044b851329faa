// The main window's costs with kelvod and the virtual UPS, on a private X
// server: the time from starting kelvo to the first page showing live
// values, and the CPU that an open window polling every second uses per
// hour and the memory it holds (kelvo and its web engine processes
// together; the X server is not counted). Runs the real programs with the recording power backend.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "client/testing/TestSession.h"
#include "system/System.h"

namespace {

using namespace veltrix;
namespace fs = std::filesystem;

// Whether `pid` is `root` or below it.
bool IsBelow(int pid, int root) {
  int at = pid;
  for (int depth = 0; depth < 8 && at > 1; ++depth) {
    if (at == root) return true;
    std::ifstream status("/proc/" + std::to_string(at) + "/status");
    int parent = 0;
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("PPid:", 0) == 0) parent = std::stoi(line.substr(5));
    }
    at = parent;
  }
  return false;
}

// Memory of a process and of every process below it (its web engine's
// processes), in KiB: resident (pages shared between them counted in each)
// and proportional (shared pages divided among their users), in all and
// for each kind of process.
struct Footprint {
  long rss_kib = 0;
  long pss_kib = 0;
};
struct TreeMemory {
  Footprint total;
  Footprint program;  // kelvo itself
  Footprint web;      // WebKitWebProcess: the pages
  Footprint network;  // WebKitNetworkProcess
  int processes = 0;
};
TreeMemory TreeMemoryOf(int root) {
  TreeMemory memory;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (!IsBelow(std::stoi(name), root)) continue;
    std::ifstream rollup(entry.path() / "smaps_rollup");
    std::ifstream comm(entry.path() / "comm");
    std::string command;
    std::getline(comm, command);
    Footprint own;
    bool counted = false;
    for (std::string line; std::getline(rollup, line);) {
      if (line.rfind("Rss:", 0) == 0) own.rss_kib = std::stol(line.substr(4)), counted = true;
      if (line.rfind("Pss:", 0) == 0) own.pss_kib = std::stol(line.substr(4));
    }
    if (!counted) continue;
    ++memory.processes;
    // The kernel cuts names to 15 characters: "WebKitNetworkPr", "WebKitWebProces".
    Footprint& kind = command.rfind("WebKitNetwork", 0) == 0 ? memory.network
                      : command.rfind("WebKit", 0) == 0      ? memory.web
                                                             : memory.program;
    for (Footprint* sum : {&kind, &memory.total}) {
      sum->rss_kib += own.rss_kib;
      sum->pss_kib += own.pss_kib;
    }
  }
  return memory;
}

// The memory as the benchmark's counters, in MiB.
void ReportMemory(benchmark::State& state, const TreeMemory& memory) {
  auto mib = [](long kib) { return static_cast<double>(kib) / 1024.0; };
  const std::pair<const char*, const Footprint*> parts[] = {
      {"", &memory.total}, {"kelvo_", &memory.program}, {"web_", &memory.web}, {"network_", &memory.network}};
  for (const auto& [prefix, footprint] : parts) {
    state.counters[std::string(prefix) + "rss_MiB"] = mib(footprint->rss_kib);
    state.counters[std::string(prefix) + "pss_MiB"] = mib(footprint->pss_kib);
  }
  state.counters["processes"] = memory.processes;
}

// CPU seconds of a process and of every process below it.
double TreeCpuSeconds(int root) {
  double total = 0;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (!IsBelow(std::stoi(name), root)) continue;
    std::error_code error;
    for (const auto& task : fs::directory_iterator(entry.path() / "task", error)) {
      std::ifstream schedstat(task.path() / "schedstat");
      long long on_cpu_ns = 0;
      schedstat >> on_cpu_ns;
      total += static_cast<double>(on_cpu_ns) / 1e9;
    }
  }
  return total;
}

struct Setup {
  fs::path folder;
  std::unique_ptr<system::Process> simulator, daemon;
  kelvo::client::posix::TestSession session;

  Setup() {
    folder = fs::temp_directory_path() / ("kelvo-bench-" + std::to_string(getpid()));
    fs::create_directories(folder / "devices");
    setenv("AMBERVALE_POWER", "dry-run", 1);
    setenv("AMBERVALE_DATA_DIR", (folder.string() + "/").c_str(), 1);
    setenv("AMBERVALE_IPC_NAMESPACE", ("kelvo-bench-" + std::to_string(getpid())).c_str(), 1);
    setenv("AMBERVALE_VIRTUAL_DEVICES", (folder / "devices").c_str(), 1);
    setenv("AMBERVALE_CONFIG_DIR", (folder / "config").c_str(), 1);
    if (!session.Start()) std::fprintf(stderr, "no session: %s\n", session.Error().c_str());
    simulator = system::System::Instance().CreateProcess();
    simulator->Start(UPSSIM_PROGRAM, "--dir " + (folder / "devices").string() + " --quiet", "", system::Process::kDetached);
    daemon = system::System::Instance().CreateProcess();
    daemon->Start(KELVOD_PROGRAM, "", "", system::Process::kDetached);
    std::this_thread::sleep_for(std::chrono::seconds(4));  // connected and polling
  }
  ~Setup() {
    daemon->Terminate();
    simulator->Terminate();
    session.Stop();
    fs::remove_all(folder);
  }
  std::string Read(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

void BM_KelvoStartToLiveValues(benchmark::State& state) {
  Setup setup;
  const fs::path dump = setup.folder / "dump.txt";
  setenv("AMBERVALE_KELVO_DUMP", dump.c_str(), 1);
  double total = 0;
  int runs = 0;
  for (auto _ : state) {
    fs::remove(dump);
    auto window = system::System::Instance().CreateProcess();
    auto start = std::chrono::steady_clock::now();
    window->Start(KELVO_PROGRAM, "status", "", system::Process::kDetached);
    bool live = false;
    while (!live && std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
      std::string text = setup.Read(dump);
      live = text.find("AC Utility Power") != std::string::npos && text.find("100 %") != std::string::npos;
      if (!live) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    if (!live) state.SkipWithError("no live values within 30 s");
    total += seconds;
    ++runs;
    window->Terminate();
    window->Wait(5000);
  }
  unsetenv("AMBERVALE_KELVO_DUMP");
  state.counters["first_live_values_s"] = runs ? total / runs : 0;
}
BENCHMARK(BM_KelvoStartToLiveValues)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_KelvoOpenWindowCpu(benchmark::State& state) {
  Setup setup;
  unsetenv("AMBERVALE_KELVO_DUMP");
  auto window = system::System::Instance().CreateProcess();
  window->Start(KELVO_PROGRAM, "status", "", system::Process::kDetached);
  // Loaded and polling, and past the web engine's first collections after the load.
  std::this_thread::sleep_for(std::chrono::seconds(30));
  const auto span = std::chrono::seconds(static_cast<long>(state.range(0)));
  double before = 0, after = 0;
  for (auto _ : state) {
    before = TreeCpuSeconds(window->GetProcessId());
    std::this_thread::sleep_for(span);
    after = TreeCpuSeconds(window->GetProcessId());
  }
  const double seconds = std::chrono::duration<double>(span).count();
  state.counters["cpu_s_per_hour"] = (after - before) / seconds * 3600.0;
  ReportMemory(state, TreeMemoryOf(window->GetProcessId()));
  window->Terminate();
  window->Wait(5000);
}
BENCHMARK(BM_KelvoOpenWindowCpu)->Arg(120)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// The memory an open window holds once it shows live values and has
// settled (kelvo, its web process and its network process).
void BM_KelvoOpenWindowMemory(benchmark::State& state) {
  Setup setup;
  const fs::path dump = setup.folder / "dump.txt";
  setenv("AMBERVALE_KELVO_DUMP", dump.c_str(), 1);
  auto window = system::System::Instance().CreateProcess();
  window->Start(KELVO_PROGRAM, "status", "", system::Process::kDetached);
  auto start = std::chrono::steady_clock::now();
  bool live = false;
  while (!live && std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
    live = setup.Read(dump).find("AC Utility Power") != std::string::npos;
    if (!live) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  unsetenv("AMBERVALE_KELVO_DUMP");
  if (!live) state.SkipWithError("no live values within 30 s");
  TreeMemory memory;
  for (auto _ : state) {
    std::this_thread::sleep_for(std::chrono::seconds(state.range(0)));
    memory = TreeMemoryOf(window->GetProcessId());
  }
  ReportMemory(state, memory);
  window->Terminate();
  window->Wait(5000);
}
BENCHMARK(BM_KelvoOpenWindowMemory)->Arg(15)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
