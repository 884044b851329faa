// The status poll through libkelvoipc beside the same poll made directly on
// the transport, against kelvod watching the virtual UPS: round trip
// p50/p99 of each; and what the library costs a process that loads it
// (resident pages of its mappings, and the growth of the process when the
// first object starts its client).
//
// Only the recording power backend is used; kelvod, upssim and their
// folders are the program's own.

#include <benchmark/benchmark.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/KelvodStack.h"
#include "bench/LatestReplyClient.h"
#include "bench/Percentiles.h"
#include "gadget/kelvoipc.h"
#include "utility/posix/IpcImp.h"

namespace {

using namespace veltrix;
constexpr const char* kRequest = "<poll><current_status/></poll>";

// Resident kilobytes: of the whole process, or of the mappings whose path
// holds `name`.
long ResidentKb(const std::string& name = "") {
  std::ifstream smaps("/proc/self/smaps");
  long total = 0;
  bool counted = name.empty();
  for (std::string line; std::getline(smaps, line);) {
    if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < 16) {
      counted = name.empty() || line.find(name) != std::string::npos;
    } else if (counted && line.rfind("Rss:", 0) == 0) {
      std::istringstream(line.substr(4)) >> line;
      total += std::stol(line);
    }
  }
  return total;
}

void BM_StatusThroughLibrary(benchmark::State& state) {
  kelvoipc_gadget* gadget = kelvoipc_gadget_new();
  std::vector<double> samples;
  for (auto _ : state) {
    const auto sent = bench::Clock::now();
    char* reply = kelvoipc_gadget_request(gadget, kRequest);
    samples.push_back(std::chrono::duration<double, std::nano>(bench::Clock::now() - sent).count());
    const bool answered = reply != nullptr && std::string(reply).rfind("<poll><current_status>", 0) == 0;
    kelvoipc_free(reply);
    if (!answered) {
      state.SkipWithError("no status reply");
      break;
    }
  }
  kelvoipc_gadget_free(gadget);
  bench::Percentiles::Report(state, samples);
}
BENCHMARK(BM_StatusThroughLibrary)->Iterations(20000)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_StatusDirect(benchmark::State& state) {
  bench::LatestReplyClient client;
  utility::posix::IpcImp ipc(&client, false);
  std::vector<double> samples;
  for (auto _ : state) {
    const auto sent = bench::Clock::now();
    if (!ipc.SendToPeer(kRequest) || !client.WaitReply(1000)) {
      state.SkipWithError("no status reply");
      break;
    }
    samples.push_back(std::chrono::duration<double, std::nano>(bench::Clock::now() - sent).count());
  }
  bench::Percentiles::Report(state, samples);
}
BENCHMARK(BM_StatusDirect)->Iterations(20000)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  // Before anything else of the library runs: its pages, then one object.
  const long library_kb = ResidentKb("libkelvoipc");
  const long process_kb = ResidentKb();
  kelvoipc_gadget* first = kelvoipc_gadget_new();
  const long with_object_kb = ResidentKb();
  kelvoipc_gadget_free(first);
  std::printf("libkelvoipc resident: %ld kB of its own mappings; the first object adds %ld kB to the process\n",
              library_kb, with_object_kb - process_kb);

  bench::KelvodStack running("kelvoipc-bench");
  std::string reply;
  if (!running.WaitConnected(reply, kRequest)) {
    std::fprintf(stderr, "kelvod reported no connected UPS within 30 s; last reply: %s\n", reply.c_str());
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
