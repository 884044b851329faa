// Round trip of the status poll "<poll><current_status/><shutdown/></poll>"
// through a real client and kelvod, with kelvod watching the virtual UPS:
// latency (p50/p99) and requests per second, with one client in this process
// and with one or four client processes at once (bench_request_client), each
// sending its next request when the reply to the last one came.
//
// The programs run with a data folder, an IPC namespace and a virtual-device
// folder of their own, and with the recording power backend: the machine's
// power management is never asked for anything.

#include <benchmark/benchmark.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/KelvodStack.h"
#include "bench/LatestReplyClient.h"
#include "bench/Percentiles.h"
#include "system/System.h"
#include "utility/posix/IpcImp.h"

namespace {

using namespace veltrix;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kRequest = "<poll><current_status/><shutdown/></poll>";

using Client = bench::LatestReplyClient;

using Stack = bench::KelvodStack;

Stack* stack = nullptr;

// One client in this process, sequential round trips.
void BM_RoundTripInProcess(benchmark::State& state) {
  Client client;
  utility::posix::IpcImp ipc(&client, false);
  if (!ipc.SendToPeer(kRequest) || !client.WaitReply(1000)) {
    state.SkipWithError("no reply from kelvod");
    return;
  }
  std::vector<double> samples;
  samples.reserve(static_cast<std::size_t>(state.max_iterations));
  const double cpu_before = stack->DaemonCpuMicroseconds();
  for (auto _ : state) {
    const auto sent = Clock::now();
    if (!ipc.SendToPeer(kRequest) || !client.WaitReply(1000)) {
      state.SkipWithError("a request got no reply within a second");
      break;
    }
    samples.push_back(std::chrono::duration<double, std::nano>(Clock::now() - sent).count());
  }
  const double cpu_after = stack->DaemonCpuMicroseconds();
  if (client.Last().rfind("<poll><current_status>", 0) != 0) state.SkipWithError("unexpected reply");
  bench::Percentiles::Report(state, samples);
  if (!samples.empty()) {
    state.counters["kelvod_cpu_us_per_request"] = (cpu_after - cpu_before) / static_cast<double>(samples.size());
  }
  state.counters["requests_per_s"] =
      benchmark::Counter(static_cast<double>(samples.size()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RoundTripInProcess)->Iterations(20000)->UseRealTime()->Unit(benchmark::kMicrosecond);

// range(0) client processes at once, each sending range(1) requests one
// after the other. The time is the span from the first client's first
// request to the last client's last reply.
void BM_RoundTripClients(benchmark::State& state) {
  const int clients = static_cast<int>(state.range(0));
  const long count = static_cast<long>(state.range(1));
  std::vector<double> samples;
  double total_requests = 0;
  double total_seconds = 0;
  const double cpu_before = stack->DaemonCpuMicroseconds();
  for (auto _ : state) {
    // Far enough ahead for every client to start and send its first request.
    const long long start_ns = (Clock::now() + std::chrono::milliseconds(500)).time_since_epoch().count();
    std::vector<std::unique_ptr<system::Process>> processes;
    std::vector<fs::path> outputs;
    for (int i = 0; i < clients; ++i) {
      outputs.push_back(stack->Folder() / ("client-" + std::to_string(i) + ".txt"));
      processes.push_back(system::System::Instance().CreateProcess());
      processes.back()->Start(REQUEST_CLIENT_PROGRAM,
                              std::to_string(count) + " " + std::to_string(start_ns) + " " + outputs.back().string(),
                              "", system::Process::kDetached);
    }
    bool failed = false;
    for (auto& process : processes) {
      if (!process->Wait(120000)) process->Terminate();
      if (process->GetExitCode() != 0) failed = true;
    }
    if (failed) {
      state.SkipWithError("a client failed: no reply within a second, or not the status");
      break;
    }
    long long first = 0, last = 0;
    for (const auto& output : outputs) {
      std::ifstream in(output);
      long long begin = 0, end = 0;
      in >> begin >> end;
      first = first == 0 ? begin : std::min(first, begin);
      last = std::max(last, end);
      for (long long sample = 0; in >> sample;) samples.push_back(static_cast<double>(sample));
      fs::remove(output);
    }
    const double seconds = static_cast<double>(last - first) / 1e9;
    state.SetIterationTime(seconds);
    total_seconds += seconds;
    total_requests += static_cast<double>(clients * count);
  }
  const double cpu_after = stack->DaemonCpuMicroseconds();
  bench::Percentiles::Report(state, samples);
  if (total_seconds > 0) {
    state.counters["requests_per_s"] = total_requests / total_seconds;
    // Includes kelvod's own polling of the UPS over the span, a small share.
    state.counters["kelvod_cpu_us_per_request"] = (cpu_after - cpu_before) / total_requests;
  }
}
BENCHMARK(BM_RoundTripClients)
    ->ArgNames({"clients", "requests"})
    ->Args({1, 20000})
    ->Args({4, 10000})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  Stack running;
  std::string reply;
  if (!running.WaitConnected(reply)) {
    std::fprintf(stderr,
                 "upssim or kelvod did not start, or kelvod reported no connected UPS within 30 s; "
                 "last reply: %s\n",
                 reply.c_str());
    return 1;
  }
  std::printf("status reply (%zu bytes): %s\n", reply.size(), reply.c_str());
  std::fflush(stdout);
  stack = &running;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  stack = nullptr;
  return 0;
}
