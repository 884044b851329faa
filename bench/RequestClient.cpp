// One client of the request round-trip benchmark, in a process of its own
// (a request names its client by process id, so several clients need
// several processes).
//
//   bench_request_client COUNT START_NS OUTPUT
//
// Waits until the steady clock reads START_NS (the same clock in every
// process, so that all clients begin together), then sends the status poll
// COUNT times, each after the reply to the one before, and writes to OUTPUT
// the first line "START END" (steady-clock nanoseconds) and then one round
// trip in nanoseconds per line. Exit status 0 when every request was
// answered, 1 when a reply did not come within a second or was not the
// status, 2 on a usage error.

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/LatestReplyClient.h"
#include "utility/posix/IpcImp.h"

namespace {

using namespace veltrix;
using Clock = std::chrono::steady_clock;

constexpr const char* kRequest = "<poll><current_status/><shutdown/></poll>";
constexpr const char* kReplyStart = "<poll><current_status>";

using Client = bench::LatestReplyClient;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  char* end = nullptr;
  const long count = std::strtol(argv[1], &end, 10);
  if (*end != '\0' || count <= 0) return 2;
  const long long start_ns = std::strtoll(argv[2], &end, 10);
  if (*end != '\0') return 2;

  Client client;
  utility::posix::IpcImp ipc(&client, false);
  if (!ipc.IsReady()) return 1;
  // One answered request first: the path is warm and the service is known
  // to answer this client.
  if (!ipc.SendToPeer(kRequest) || !client.WaitReply(1000)) return 1;

  std::this_thread::sleep_until(Clock::time_point(std::chrono::nanoseconds(start_ns)));
  std::vector<long long> samples;
  samples.reserve(static_cast<std::size_t>(count));
  const auto first = Clock::now();
  for (long i = 0; i < count; ++i) {
    const auto sent = Clock::now();
    if (!ipc.SendToPeer(kRequest) || !client.WaitReply(1000)) return 1;
    samples.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - sent).count());
  }
  const auto last = Clock::now();
  if (client.Last().rfind(kReplyStart, 0) != 0) return 1;

  std::ofstream out(argv[3]);
  out << first.time_since_epoch().count() << ' ' << last.time_since_epoch().count() << '\n';
  for (long long sample : samples) out << sample << '\n';
  out.close();
  return out ? 0 : 1;
}
