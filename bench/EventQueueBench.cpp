// Event queue: post-to-dispatch latency across threads, and throughput.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "bench/Percentiles.h"
#include "system/System.h"
#include "utility/EventQueueAdaptor.h"
#include "utility/StopQueueEvent.h"

namespace {

using namespace veltrix;
using Clock = std::chrono::steady_clock;

class StampedEvent : public utility::Event {
 public:
  explicit StampedEvent(Clock::time_point posted = {}) : Event("StampedEvent"), posted_(posted) {}
  Clock::time_point posted() const { return posted_; }

 private:
  Clock::time_point posted_;
};

class Sink : public utility::EventQueueAdaptor {
 public:
  Sink() { RegisterHandler(StampedEvent(), &Sink::OnStamped); }
  void OnStamped(utility::Event& e) {
    latencies.push_back(std::chrono::duration<double, std::nano>(Clock::now() -
                                                                 static_cast<StampedEvent&>(e).posted())
                            .count());
    handled.fetch_add(1, std::memory_order_release);
    if (reply) reply->Set();
  }
  std::vector<double> latencies;
  std::atomic<long> handled{0};
  system::Synchronize* reply = nullptr;
};

// One event at a time: the queue thread is asleep when each post arrives,
// so this is the wake-up latency the service sees for a timer or a request.
void BM_QueuePostToDispatch(benchmark::State& state) {
  Sink sink;
  auto reply = system::System::Instance().CreateSynchronize(true);
  sink.reply = reply.get();
  std::thread runner([&] { sink.RunQueue(); });
  for (auto _ : state) {
    sink.PostEvent(StampedEvent(Clock::now()));
    reply->Wait(system::Synchronize::kInfinite);
  }
  sink.PostEvent(utility::StopQueueEvent());
  runner.join();
  bench::Percentiles::Report(state, sink.latencies);
}
BENCHMARK(BM_QueuePostToDispatch)->Iterations(20000)->UseRealTime();

// Events per second from one posting thread to the queue thread.
void BM_QueueThroughput(benchmark::State& state) {
  const long batch = 100000;
  for (auto _ : state) {
    Sink sink;
    sink.latencies.reserve(batch);
    std::thread runner([&] { sink.RunQueue(); });
    for (long i = 0; i < batch; ++i) sink.PostEvent(StampedEvent(Clock::now()));
    while (sink.handled.load(std::memory_order_acquire) < batch) std::this_thread::yield();
    sink.PostEvent(utility::StopQueueEvent());
    runner.join();
  }
  state.counters["events_per_s"] =
      benchmark::Counter(static_cast<double>(batch) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_QueueThroughput)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
