// Local IPC between two processes: round trip of a request and its reply,
// and one-way message rate.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/Percentiles.h"
#include "system/System.h"
#include "utility/IpcNames.h"
#include "utility/IpcUser.h"
#include "utility/posix/IpcImp.h"

namespace {

using namespace veltrix;
using Clock = std::chrono::steady_clock;

class Client : public utility::IpcUser {
 public:
  void OnIpcReceive(const std::string&, const utility::Target&) override {
    received.fetch_add(1, std::memory_order_release);
    reply->Set();
  }
  std::atomic<long> received{0};
  std::unique_ptr<system::Synchronize> reply = system::System::Instance().CreateSynchronize(true);
};

// Starts the echo service in its own process, in a namespace of its own.
class EchoProcess {
 public:
  EchoProcess() {
    setenv("AMBERVALE_IPC_NAMESPACE", ("ipc-bench-" + std::to_string(getpid())).c_str(), 1);
    process_ = system::System::Instance().CreateProcess();
    process_->Start(IPC_ECHO_SERVER, "", "", system::Process::kDetached);
    while (!utility::posix::IpcImp::IsBound(utility::IpcNames::Server())) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  ~EchoProcess() {
    process_->Terminate();
    unsetenv("AMBERVALE_IPC_NAMESPACE");
  }

 private:
  std::unique_ptr<system::Process> process_;
};

void BM_IpcRoundTrip(benchmark::State& state) {
  EchoProcess echo;
  Client client;
  utility::posix::IpcImp ipc(&client, false);
  // Total message size on the wire = pid prefix + ":" + payload.
  const std::string prefix = std::to_string(getpid()) + ":";
  const std::size_t total = static_cast<std::size_t>(state.range(0));
  const std::string payload(total - prefix.size(), 'x');
  std::vector<double> samples;
  for (auto _ : state) {
    auto start = Clock::now();
    ipc.SendToPeer(payload);
    client.reply->Wait(system::Synchronize::kInfinite);
    samples.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count());
  }
  bench::Percentiles::Report(state, samples);
  state.counters["round_trips_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                           benchmark::Counter::kIsRate);
}
BENCHMARK(BM_IpcRoundTrip)->Arg(100)->Arg(4095)->Iterations(5000)->UseRealTime();

// Requests kept in flight (at most 8, below the kernel's default datagram
// queue of 10), measuring how many messages per second cross both ways.
void BM_IpcPipelined(benchmark::State& state) {
  EchoProcess echo;
  Client client;
  utility::posix::IpcImp ipc(&client, false);
  const std::string payload(100 - std::to_string(getpid()).size() - 1, 'x');
  const long window = 8;
  long sent = 0;
  for (auto _ : state) {
    while (sent - client.received.load(std::memory_order_acquire) >= window) std::this_thread::yield();
    if (ipc.SendToPeer(payload)) ++sent;
  }
  while (client.received.load(std::memory_order_acquire) < sent) std::this_thread::yield();
  state.counters["messages_per_s"] =
      benchmark::Counter(static_cast<double>(sent), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_IpcPipelined)->Iterations(50000)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
