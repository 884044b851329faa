// The v1 and contact-closure (v0) UPSs against the virtual UPS in another
// process, through the virtual serial port: one full v1 polling cycle (the
// status command and its 14-byte frame at 1200 baud) for a model of each
// series, shown beside the time its bytes take on the wire and the CPU this
// process spends per cycle; one v0 reading of the modem lines; and for both
// the examination from an opened port to a connected UPS (the probe, then
// the UPS's own examination with its first reading).

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "bench/SerialSimulator.h"
#include "device/posix/VirtualSerialDeviceImp.h"
#include "ups/protocol/v1/Frames.h"
#include "ups/serialups/V0Probe.h"
#include "ups/serialups/V0Ups.h"
#include "ups/serialups/V1Probe.h"
#include "ups/serialups/V1Ups.h"
#include "utility/VirtualTime.h"

namespace {

using namespace veltrix;
using ups::base::serialups::V0Probe;
using ups::base::serialups::V0Ups;
using ups::base::serialups::V1Probe;
using ups::base::serialups::V1Ups;

// One model of each v1 series, by the benchmark's argument.
const char* const kModels[] = {"AV-650", "BV-1k5", "CV-2k2"};

// Probe and examination on a freshly opened port; the UPS object or null.
template <typename Probe, typename Ups>
std::unique_ptr<Ups> Examined(const bench::SerialSimulator& simulator) {
  auto device = simulator.Open();
  device::ConnectionInfo info;
  if (!device || !Probe::Probe(device, info)) return nullptr;
  auto ups = std::make_unique<Ups>(device);
  if (!ups->Examine(info)) return nullptr;
  return ups;
}

template <typename Probe, typename Ups>
void PollCycle(benchmark::State& state, const std::string& face, int wire_bytes, int baud) {
  utility::VirtualTime time;  // the UPS's own timers stay still
  bench::SerialSimulator simulator(face);
  auto ups = Examined<Probe, Ups>(simulator);
  if (!ups) {
    state.SkipWithError("the UPS was not found and examined");
    return;
  }
  const double cpu_start = bench::CpuSeconds();
  for (auto _ : state) {
    if (!ups->Refresh()) {
      state.SkipWithError("a poll failed");
      break;
    }
  }
  const double cpu = bench::CpuSeconds() - cpu_start;
  state.counters["wire_bytes"] = wire_bytes;
  state.counters["wire_ms"] = baud > 0 ? wire_bytes * 10.0 * 1000.0 / baud : 0.0;
  state.counters["cpu_us_per_cycle"] = benchmark::Counter(cpu * 1e6 / static_cast<double>(state.iterations()));
}

template <typename Probe, typename Ups>
void Examination(benchmark::State& state, const std::string& face) {
  utility::VirtualTime time;
  bench::SerialSimulator simulator(face);
  for (auto _ : state) {
    if (!Examined<Probe, Ups>(simulator)) {
      state.SkipWithError("the UPS was not found and examined");
      break;
    }
  }
}

void BM_V1PollCycle(benchmark::State& state) {
  state.SetLabel(kModels[state.range(0)]);
  // The status command "D" CR and the status frame.
  const int bytes = 2 + ups::protocol::v1::Frames::kStatusLength;
  PollCycle<V1Probe, V1Ups>(state, std::string("v1:") + kModels[state.range(0)], bytes, 1200);
}
BENCHMARK(BM_V1PollCycle)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

void BM_V0PollCycle(benchmark::State& state) {
  // The modem lines are read with an ioctl; nothing crosses the wire.
  PollCycle<V0Probe, V0Ups>(state, "v0", 0, 0);
}
BENCHMARK(BM_V0PollCycle)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

void BM_V1Examination(benchmark::State& state) {
  state.SetLabel(kModels[state.range(0)]);
  Examination<V1Probe, V1Ups>(state, std::string("v1:") + kModels[state.range(0)]);
}
BENCHMARK(BM_V1Examination)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_V0Examination(benchmark::State& state) { Examination<V0Probe, V0Ups>(state, "v0"); }
BENCHMARK(BM_V0Examination)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
