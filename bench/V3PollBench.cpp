// The v3 UPS against the virtual UPS in another process, through the virtual
// serial port at 2400 baud, with either check: one full polling cycle (the
// seven measurement queries, each a request block, an acknowledged reply
// block and the host's acknowledgement), shown beside the time its bytes
// take on the wire and the CPU this process spends per cycle; and the
// examination from an opened port to a connected UPS (the probe, then the
// UPS's own examination with its first poll).

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "bench/SerialSimulator.h"
#include "device/posix/VirtualSerialDeviceImp.h"
#include "ups/serialups/V3Probe.h"
#include "ups/serialups/V3Ups.h"
#include "utility/VirtualTime.h"

namespace {

using namespace veltrix;
using ups::base::serialups::V3Probe;
using ups::base::serialups::V3Ups;

const char* Face(const benchmark::State& state) { return state.range(0) == 0 ? "v3" : "v3-xor"; }

void BM_V3PollCycle(benchmark::State& state) {
  utility::VirtualTime time;  // the UPS's own timers stay still
  bench::SerialSimulator simulator(Face(state));
  auto device = simulator.Open();
  device::ConnectionInfo info;
  if (!device || !V3Probe::Probe(device, info)) {
    state.SkipWithError("the v3 UPS does not answer");
    return;
  }
  V3Ups ups(device);
  if (!ups.Examine(info)) {
    state.SkipWithError("the v3 UPS was not examined");
    return;
  }
  const double cpu_start = bench::CpuSeconds();
  for (auto _ : state) {
    if (!ups.Refresh()) {
      state.SkipWithError("a poll failed");
      break;
    }
  }
  const double cpu = bench::CpuSeconds() - cpu_start;
  // Per query: a 3-byte request block, the acknowledgement, a reply block of
  // the payload and 2 bytes, the host's acknowledgement.
  int bytes = 0;
  for (int payload : {5, 4, 2, 2, 2, 3, 3}) bytes += 3 + 1 + payload + 2 + 1;
  state.counters["wire_bytes"] = bytes;
  state.counters["wire_ms"] = bytes * 10.0 * 1000.0 / 2400.0;
  state.counters["cpu_us_per_cycle"] = benchmark::Counter(cpu * 1e6 / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_V3PollCycle)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

void BM_V3Examination(benchmark::State& state) {
  utility::VirtualTime time;
  bench::SerialSimulator simulator(Face(state));
  for (auto _ : state) {
    auto device = simulator.Open();
    device::ConnectionInfo info;
    if (!device || !V3Probe::Probe(device, info)) {
      state.SkipWithError("the v3 UPS does not answer");
      break;
    }
    V3Ups ups(device);
    if (!ups.Examine(info)) {
      state.SkipWithError("the v3 UPS was not examined");
      break;
    }
  }
}
BENCHMARK(BM_V3Examination)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
