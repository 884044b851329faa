// Latency of "kelvoctl status" from root while 16 unprivileged senders flood
// kelvod with 310-item polls (about 4 KB each, every item the statistics,
// which asked for 310 times would fill the largest reply). Prints the
// round trips (spawn to exit of kelvoctl: p50, p99, max) and the failed
// runs, first with kelvod quiet and then under the flood.
//
//   bench_request_flood [KELVOD]
//
// KELVOD is the kelvod program to measure (default: the one built beside
// this benchmark), so that another build can be measured the same way.
// Runs as root (the flooders drop to uid/gid 65534). kelvod watches the
// virtual UPS with a data folder, an IPC namespace and a virtual-device
// folder of its own, and the recording power backend: the machine's power
// management is never asked for anything.
//
//   bench_request_flood --flood    (internal: one flooder, run as 65534)

#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/LatestReplyClient.h"
#include "system/System.h"
#include "utility/posix/IpcImp.h"

namespace {

using namespace veltrix;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFlooders = 16;
constexpr int kItems = 310;
constexpr int kRuns = 200;
constexpr uid_t kNobody = 65534;
constexpr const char* kStatus = "<poll><current_status/><shutdown/></poll>";

std::string FloodPoll() {
  std::string text = "<poll>";
  for (int i = 0; i < kItems; ++i) text += "<statistics/>";
  return text + "</poll>";
}

// One flooder: sends the large poll again and again and never reads a
// reply, as a hostile client would.
int Flood() {
  bench::LatestReplyClient user;
  utility::posix::IpcImp ipc(&user, false, utility::posix::IpcImp::Receiving::kCaller);
  if (!ipc.IsReady()) return 1;
  const std::string poll = FloodPoll();
  for (;;) {
    if (!ipc.SendToPeer(poll)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    while (ipc.ReceiveOne()) {
    }
  }
}

// A flooder process under uid/gid 65534.
pid_t StartFlooder(const char* self) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  // In the child: only async-signal-safe calls until exec.
  if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(3);
  char* const arguments[] = {const_cast<char*>(self), const_cast<char*>("--flood"), nullptr};
  execv(self, arguments);
  _exit(4);
}

struct Figures {
  std::vector<double> ms;
  int failed = 0;
};

Figures MeasureStatus(int runs) {
  Figures figures;
  for (int i = 0; i < runs; ++i) {
    auto process = system::System::Instance().CreateProcess();
    const auto start = Clock::now();
    if (!process->Start(KELVOCTL_PROGRAM, "status", "", system::Process::kDetached) || !process->Wait(30000)) {
      process->Terminate();
      ++figures.failed;
      continue;
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (process->GetExitCode() != 0) {
      ++figures.failed;
    } else {
      figures.ms.push_back(ms);
    }
  }
  return figures;
}

void Print(const char* what, Figures figures) {
  std::sort(figures.ms.begin(), figures.ms.end());
  auto at = [&](double q) {
    return figures.ms.empty() ? 0.0 : figures.ms[static_cast<std::size_t>(q * (figures.ms.size() - 1))];
  };
  std::printf("%-44s runs %3zu  failed %3d  p50 %8.1f ms  p99 %8.1f ms  max %8.1f ms\n", what,
              figures.ms.size() + static_cast<std::size_t>(figures.failed), figures.failed, at(0.5), at(0.99),
              figures.ms.empty() ? 0.0 : figures.ms.back());
  std::fflush(stdout);
}

bool WaitConnected() {
  bench::LatestReplyClient client;
  utility::posix::IpcImp ipc(&client, false);
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < deadline) {
    if (ipc.SendToPeer(kStatus) && client.WaitReply(200) &&
        client.Last().find("<comm_lost>no</comm_lost>") != std::string::npos) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--flood") == 0) return Flood();
  if (geteuid() != 0) {
    std::fprintf(stderr, "bench_request_flood: run as root (the flooders become uid 65534)\n");
    return 2;
  }
  const std::string kelvod = argc >= 2 ? argv[1] : KELVOD_PROGRAM;
  const fs::path folder = fs::temp_directory_path() / ("kelvod-flood-" + std::to_string(getpid()));
  fs::create_directories(folder / "devices");
  setenv("AMBERVALE_POWER", "dry-run", 1);
  setenv("AMBERVALE_DATA_DIR", (folder.string() + "/").c_str(), 1);
  setenv("AMBERVALE_IPC_NAMESPACE", ("kelvod-flood-" + std::to_string(getpid())).c_str(), 1);
  setenv("AMBERVALE_VIRTUAL_DEVICES", (folder / "devices").c_str(), 1);
  auto simulator = system::System::Instance().CreateProcess();
  auto daemon = system::System::Instance().CreateProcess();
  bool started = simulator->Start(UPSSIM_PROGRAM, "--dir " + (folder / "devices").string() + " --quiet", "",
                                  system::Process::kDetached);
  started = started && daemon->Start(kelvod, "", "", system::Process::kDetached);
  int status = 0;
  if (!started || !WaitConnected()) {
    std::fprintf(stderr, "upssim or kelvod did not start, or no UPS was connected within 30 s\n");
    status = 1;
  } else {
    std::printf("kelvod: %s\n", kelvod.c_str());
    Print("kelvoctl status, quiet", MeasureStatus(kRuns / 4));
    std::vector<pid_t> flooders;
    for (int i = 0; i < kFlooders; ++i) flooders.push_back(StartFlooder(argv[0]));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    char what[80];
    std::snprintf(what, sizeof what, "kelvoctl status, %d flooders x %d items", kFlooders, kItems);
    Print(what, MeasureStatus(kRuns));
    // Only the flooders this program started are signalled, each by its id.
    for (pid_t pid : flooders) {
      if (pid > 0) kill(pid, SIGKILL);
    }
    for (pid_t pid : flooders) {
      if (pid > 0) waitpid(pid, nullptr, 0);
    }
  }
  if (daemon->GetProcessId() > 0 && daemon->Poll() == system::Process::kRunning) {
    kill(daemon->GetProcessId(), SIGTERM);
    if (!daemon->Wait(10000)) daemon->Terminate();
  }
  simulator->Terminate();
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  return status;
}
