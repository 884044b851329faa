// Round trip of a push ("<push><notification><sound>on</sound></notification>
// </push>", which changes nothing when the sound is already on) through a
// real client and kelvod, with polkit asked over a private bus (the fake
// polkit of python3-dbusmock, allowing the configure action):
//   - from root, whom kelvod never asks about;
//   - from another user (nobody) with the answer cached: one client process
//     pushing again and again;
//   - from another user with an uncached answer: a new client process for
//     every push, so that every push is asked about.
// The other-user benchmarks need root (to run a client as nobody).
//
// The programs run with a data folder, a socket folder and a virtual-device
// folder of their own, and with the recording power backend.

#include <benchmark/benchmark.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/LatestReplyClient.h"
#include "bench/Percentiles.h"
#include "daemon/testing/FakePolkit.h"
#include "system/System.h"
#include "utility/posix/IpcImp.h"

namespace {

using namespace veltrix;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kPush = "<push><notification><sound>on</sound></notification></push>";
constexpr uid_t kNobody = 65534;

using Client = bench::LatestReplyClient;

// The private bus with the fake polkit, upssim and kelvod, for all
// benchmarks.
class Stack {
 public:
  Stack() : folder_(fs::temp_directory_path() / ("kelvod-push-" + std::to_string(getpid()))) {
    fs::create_directories(folder_ / "devices");
    fs::permissions(folder_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    unsetenv("AMBERVALE_POWER");  // the recording backend
    setenv("AMBERVALE_DATA_DIR", (folder_.string() + "/").c_str(), 1);
    setenv("AMBERVALE_IPC_DIR", (folder_ / "run").c_str(), 1);
    setenv("AMBERVALE_VIRTUAL_DEVICES", (folder_ / "devices").c_str(), 1);
    polkit_ = std::make_unique<kelvo::daemon::posix::FakePolkit>();
    if (!polkit_->Unavailable().empty() || !polkit_->SetAllowed({"org.ambervale.kelvod.configure"})) return;
    simulator_ = system::System::Instance().CreateProcess();
    started_ = simulator_->Start(UPSSIM_PROGRAM, "--dir " + (folder_ / "devices").string() + " --quiet", "",
                                 system::Process::kDetached);
    daemon_ = system::System::Instance().CreateProcess();
    started_ = daemon_->Start(KELVOD_PROGRAM, "", "", system::Process::kDetached) && started_;
  }
  ~Stack() {
    if (daemon_ && daemon_->GetProcessId() > 0 && daemon_->Poll() == system::Process::kRunning) {
      kill(daemon_->GetProcessId(), SIGTERM);
      if (!daemon_->Wait(10000)) daemon_->Terminate();
    }
    if (simulator_) simulator_->Terminate();
    polkit_.reset();
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  bool WaitAnswering() {
    if (!started_) return false;
    Client client;
    utility::posix::IpcImp ipc(&client, false);
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < deadline) {
      if (ipc.SendToPeer(kPush) && client.WaitReply(200) && client.Last() == "<push/>") return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  std::string Problem() const { return polkit_ ? polkit_->Unavailable() : "no fake polkit"; }

 private:
  fs::path folder_;
  std::unique_ptr<kelvo::daemon::posix::FakePolkit> polkit_;
  std::unique_ptr<system::Process> simulator_, daemon_;
  bool started_ = false;
};

// `count` pushes one after the other from this process; the round trips in
// nanoseconds, empty when one got no reply.
std::vector<double> Push(int count) {
  Client client;
  utility::posix::IpcImp ipc(&client, false);
  std::vector<double> samples;
  for (int i = 0; i < count; ++i) {
    const auto sent = Clock::now();
    if (!ipc.SendToPeer(kPush) || !client.WaitReply(2000) || client.Last() != "<push/>") return {};
    samples.push_back(std::chrono::duration<double, std::nano>(Clock::now() - sent).count());
  }
  return samples;
}

// The same in a child process running as nobody; the samples come back
// through a pipe.
std::vector<double> PushAsNobody(int count) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(pipe_fds[0]);
    if (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
        setresuid(kNobody, kNobody, kNobody) != 0) {
      _exit(2);
    }
    std::vector<double> samples = Push(count);
    const auto bytes = static_cast<ssize_t>(samples.size() * sizeof(double));
    _exit(samples.empty() || write(pipe_fds[1], samples.data(), static_cast<std::size_t>(bytes)) != bytes ? 1 : 0);
  }
  close(pipe_fds[1]);
  std::vector<double> samples(static_cast<std::size_t>(count));
  std::size_t got = 0;
  const std::size_t want = samples.size() * sizeof(double);
  for (ssize_t n; got < want && (n = read(pipe_fds[0], reinterpret_cast<char*>(samples.data()) + got, want - got)) > 0;) {
    got += static_cast<std::size_t>(n);
  }
  close(pipe_fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (got != want || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  return samples;
}

void Report(benchmark::State& state, const std::vector<double>& samples) {
  bench::Percentiles::Report(state, samples);
  state.counters["pushes"] = static_cast<double>(samples.size());
}

void BM_PushFromRoot(benchmark::State& state) {
  std::vector<double> samples;
  for (auto _ : state) {
    samples = Push(static_cast<int>(state.range(0)));
    if (samples.empty()) state.SkipWithError("a push got no reply");
  }
  Report(state, samples);
}
BENCHMARK(BM_PushFromRoot)->Arg(5000)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PushFromAnotherUserCached(benchmark::State& state) {
  if (geteuid() != 0) {
    state.SkipWithError("needs root to run a client as nobody");
    return;
  }
  std::vector<double> samples;
  for (auto _ : state) {
    // The first push of the process is asked about; the rest find the answer
    // in the cache (5 s), so the run is kept well within that.
    samples = PushAsNobody(static_cast<int>(state.range(0)) + 1);
    if (samples.empty()) {
      state.SkipWithError("a push got no reply");
      break;
    }
    samples.erase(samples.begin());
  }
  Report(state, samples);
}
BENCHMARK(BM_PushFromAnotherUserCached)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PushFromAnotherUserUncached(benchmark::State& state) {
  if (geteuid() != 0) {
    state.SkipWithError("needs root to run a client as nobody");
    return;
  }
  std::vector<double> samples;
  for (auto _ : state) {
    for (int i = 0; i < state.range(0); ++i) {
      std::vector<double> one = PushAsNobody(1);
      if (one.empty()) {
        state.SkipWithError("a push got no reply");
        break;
      }
      samples.push_back(one.front());
    }
  }
  Report(state, samples);
}
BENCHMARK(BM_PushFromAnotherUserUncached)->Arg(200)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  Stack running;
  if (!running.WaitAnswering()) {
    std::fprintf(stderr, "the fake polkit, upssim or kelvod did not start (%s)\n", running.Problem().c_str());
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
