// Start-to-exit time of docguard with 1, 5 and 20 open test-editor windows
// holding unsaved text, each answered through its file-name prompt. Runs on
// a private Xvfb desktop with openbox and the accessibility bus.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "docguard/posix/Syscall.h"
#include "docguard/testing/Session.h"

namespace veltrix::docguard {
namespace {

namespace sys = posix::sys;

testing::Session* SharedSession() {
  static std::unique_ptr<testing::Session> session = [] {
    auto s = std::make_unique<testing::Session>();
    if (!s->Start(true)) return std::unique_ptr<testing::Session>();
    return s;
  }();
  return session.get();
}

void BM_DocguardStartToExit(benchmark::State& state) {
  testing::Session* session = SharedSession();
  if (session == nullptr) {
    state.SkipWithError("the desktop session did not start");
    return;
  }
  const int windows = static_cast<int>(state.range(0));
  int round = 0;
  for (auto _ : state) {
    std::string save = session->folder() + "/saved-" + std::to_string(windows) + "-" + std::to_string(round++);
    for (int i = 0; i < windows; ++i) {
      if (session->StartTestEditor({"--title", "Document " + std::to_string(i), "--text", "unsaved text",
                                    "--prompt", "name"}) == 0) {
        state.SkipWithError("a test editor did not start");
        return;
      }
    }
    std::uint64_t start = sys::MonotonicMilliseconds();
    int code = session->RunDocguard({"-p", save}, 120000);
    std::uint64_t took = sys::MonotonicMilliseconds() - start;
    state.SetIterationTime(static_cast<double>(took) / 1000.0);
    if (code != 0) {
      state.SkipWithError("docguard did not end with 0");
      return;
    }
    int saved = static_cast<int>(sys::ListDirectory(save).value.size());
    state.counters["saved"] = saved;  // files of this round
  }
}
BENCHMARK(BM_DocguardStartToExit)->Arg(1)->Arg(5)->Arg(20)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace veltrix::docguard

BENCHMARK_MAIN();
