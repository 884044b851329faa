#pragma once

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace veltrix::bench {

// What a process has used so far, read from outside through /proc: CPU time
// of all its threads, their context switches (each a wake-up) and its
// resident memory. Any thread.
struct ProcessSample {
  double cpu_seconds = 0;
  long switches = 0;
  long rss_kib = 0;

  static ProcessSample Take(int pid) {
    namespace fs = std::filesystem;
    ProcessSample sample;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
      // schedstat's first field is the task's time on a CPU in nanoseconds,
      // far finer than the clock ticks of stat.
      std::ifstream schedstat(task.path() / "schedstat");
      long long on_cpu_ns = 0;
      schedstat >> on_cpu_ns;
      sample.cpu_seconds += static_cast<double>(on_cpu_ns) / 1e9;
      std::ifstream status(task.path() / "status");
      for (std::string line; std::getline(status, line);) {
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
          sample.switches += std::stol(line.substr(line.find(':') + 1));
        }
      }
    }
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("VmRSS:", 0) == 0) sample.rss_kib = std::stol(line.substr(6));
    }
    return sample;
  }

  // The idle figures between two samples `seconds` apart, as the
  // benchmark's counters.
  static void Report(benchmark::State& state, const ProcessSample& before, const ProcessSample& after,
                     double seconds) {
    state.counters["cpu_s_per_hour"] = (after.cpu_seconds - before.cpu_seconds) / seconds * 3600.0;
    state.counters["wakeups_per_s"] = static_cast<double>(after.switches - before.switches) / seconds;
    state.counters["rss_MiB"] = static_cast<double>(after.rss_kib) / 1024.0;
  }
};

}  // namespace veltrix::bench
