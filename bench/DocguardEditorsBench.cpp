// docguard from start to exit with 1, 5 and 20 windows of a real editor
// (mousepad, one process per window, each with an untitled document holding
// unsaved text), on a private Xvfb desktop with openbox and the
// accessibility bus. Each window's "save changes?" question and its file
// chooser are answered; the figures are the whole run and the run per
// window. Prints its figures; run by hand:
//
//   build/bench/bench_docguard_editors

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "docguard/posix/Syscall.h"
#include "docguard/testing/Session.h"

namespace {

namespace sys = veltrix::docguard::posix::sys;
using veltrix::docguard::testing::Session;

constexpr char kTyped[] = "unsaved words";

void BM_DocguardMousepadWindows(benchmark::State& state) {
  const int windows = static_cast<int>(state.range(0));
  int round = 0;
  for (auto _ : state) {
    // A fresh desktop per round: no editor of an earlier round is left.
    Session session;
    if (!session.Start(true)) {
      state.SkipWithError(("the desktop did not start: " + session.error()).c_str());
      return;
    }
    std::vector<pid_t> editors;
    for (int i = 0; i < windows; ++i) {
      pid_t pid = session.Spawn({"mousepad", "--disable-server"});
      if (pid == 0) {
        state.SkipWithError("mousepad did not start");
        return;
      }
      editors.push_back(pid);
    }
    // Every window is typed into once all of them show.
    pid_t typing = session.Spawn({DOCGUARD_TYPE_TEXT, "Untitled", kTyped, std::to_string(windows)});
    if (typing == 0 || sys::WaitChild(typing, 120000).value != 0) {
      state.SkipWithError("the editors' windows did not all show");
      return;
    }
    const std::string save = session.folder() + "/saved-" + std::to_string(round++);

    std::uint64_t start = sys::MonotonicMilliseconds();
    int code = session.RunDocguard({"-p", save}, 300000);
    std::uint64_t took = sys::MonotonicMilliseconds() - start;
    state.SetIterationTime(static_cast<double>(took) / 1000.0);

    int saved = static_cast<int>(sys::ListDirectory(save).value.size());
    state.counters["exit"] = code;
    state.counters["saved"] = saved;
    state.counters["ms_per_window"] = static_cast<double>(took) / windows;
    for (pid_t pid : editors) session.Stop(pid);
    if (code != 0 || saved != windows) {
      state.SkipWithError(("docguard ended with " + std::to_string(code) + " and saved " + std::to_string(saved) +
                           " of " + std::to_string(windows))
                              .c_str());
      return;
    }
  }
}
BENCHMARK(BM_DocguardMousepadWindows)
    ->Arg(1)
    ->Arg(5)
    ->Arg(20)
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
