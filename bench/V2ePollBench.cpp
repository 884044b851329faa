// One full polling cycle of a v2e UPS (the status command, which carries
// every measured value) against the virtual UPS in another process, through
// the virtual serial port at the protocol's 2400 baud. The simulator holds
// each reply for the time its bytes take on the wire, so the wire time is
// the floor; the figures show the cycle time beside it, and the CPU time
// this process (doing what kelvod does in a poll) spends per cycle.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include "bench/SerialSimulator.h"
#include "device/posix/VirtualSerialDeviceImp.h"
#include "rs232/CreateComm.h"
#include "ups/serialups/V2eUps.h"
#include "utility/VirtualTime.h"

namespace {

using namespace veltrix;

void BM_V2ePollCycle(benchmark::State& state) {
  utility::VirtualTime time;  // the UPS's own polling timer stays still
  bench::SerialSimulator simulator("v2e");
  auto device = std::make_shared<device::posix::VirtualSerialDeviceImp>(simulator.Port(), "ups.tty");
  if (!device->Open(device::Device::kRead | device::Device::kWrite, false)) {
    state.SkipWithError("cannot open the virtual serial port");
    return;
  }
  // The bytes of one cycle on the wire: "D" CR and the status line.
  int reply_bytes = 0;
  {
    auto comm = rs232::CreateComm(device);
    ups::base::serialups::V2eUps::PrepareLine(*comm);
    char buffer[192];
    comm->Write("D\r", 2);
    reply_bytes = comm->ReadUntil(buffer, sizeof buffer, '\r', -1);
  }
  ups::base::serialups::V2eUps ups(device);
  if (reply_bytes <= 0 || !ups.Examine(device::ConnectionInfo{})) {
    state.SkipWithError("the v2e UPS does not answer");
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
  const double wire_ms = (2.0 + reply_bytes) * 10.0 * 1000.0 / 2400.0;
  state.counters["wire_bytes"] = 2.0 + reply_bytes;
  state.counters["wire_ms"] = wire_ms;
  state.counters["cpu_us_per_cycle"] =
      benchmark::Counter(cpu * 1e6 / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_V2ePollCycle)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40);

}  // namespace

BENCHMARK_MAIN();
