// One client process of the side-by-side benchmark (bench/versus_nut.py):
// the same loop against kelvod's request socket and against NUT's upsd, so
// that both servers are measured with clients of the same cost.
//
//   bench_side_client kelvod REQUEST COUNT START_NS OUTPUT
//   bench_side_client nut PORT COMMAND COUNT START_NS OUTPUT
//   bench_side_client kelvod-wait REQUEST SECONDS
//   bench_side_client floor REQUEST REPLY_BYTES COUNT START_NS OUTPUT
//   bench_side_client kelvod-watch REQUEST SECONDS NEEDLE...
//   bench_side_client nut-watch PORT COMMAND SECONDS NEEDLE...
//
// Connects (NUT: one TCP connection to 127.0.0.1:PORT), sends one warm-up
// request, waits until the steady clock reads START_NS (the same clock in
// every process, so that all clients begin together), then sends the
// request COUNT times, each after the reply to the one before, reading the
// reply on the sending thread. Writes to OUTPUT "START END" (steady-clock
// nanoseconds), the length of the last reply, and one round trip in
// nanoseconds per line. A NUT reply is one line, or for LIST the lines up
// to "END LIST". kelvod-wait polls until kelvod reports a connected UPS.
// Exit status 0 on success, 1 when a reply did not come within 5 s or
// was not the expected one, 2 on a usage error.
//
// The watch modes time a change: after one warm-up request they print
// "ready" on standard output, then ask again and again (a pause of 100 µs
// between a reply and the next request) until every NEEDLE has been seen in
// a reply, and print for each "INDEX NS": the steady-clock time at which the
// first reply holding it arrived. Exit status 1 when SECONDS pass first.
//
// floor measures the least any blocking datagram server can take here: a
// forked child that answers each REQUEST with REPLY_BYTES bytes at once, the
// way a server waits (poll, then receive and send), with no work between.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "utility/IpcUser.h"
#include "utility/posix/IpcImp.h"

namespace {

using namespace veltrix;
using Clock = std::chrono::steady_clock;
// A reply later than this fails the run. Generous: a machine busy with other
// work can hold a server back for a second.
constexpr int kReplyWithinMs = 5000;

// Keeps the last reply; runs on the thread that calls ReceiveOne.
class Keeper : public utility::IpcUser {
 public:
  void OnIpcReceive(const std::string& text, const utility::Target&) override {
    last = text;
    got = true;
  }
  std::string last;
  bool got = false;
};

class KelvodClient {
 public:
  KelvodClient() : ipc_(&keeper_, false, utility::posix::IpcImp::Receiving::kCaller) {}
  bool Ready() const { return ipc_.IsReady(); }
  bool Ask(const std::string& request, int timeout_ms) {
    keeper_.got = false;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    // A full service queue is waited out by the send itself.
    if (!ipc_.SendToPeer(request)) return false;
    pollfd fd{ipc_.GetDescriptor(), POLLIN, 0};
    while (!keeper_.got) {
      // Drain without waiting first: the reply is often already there.
      if (ipc_.ReceiveOne()) continue;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left < 0 || ::poll(&fd, 1, static_cast<int>(left) + 1) <= 0) return false;
    }
    return true;
  }
  const std::string& Last() const { return keeper_.last; }

 private:
  Keeper keeper_;
  utility::posix::IpcImp ipc_;
};

class NutClient {
 public:
  explicit NutClient(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
    int one = 1;
    if (fd_ >= 0) ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  ~NutClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool Ready() const { return fd_ >= 0; }
  // `command` without its line end. A LIST answer ends with "END LIST ...".
  bool Ask(const std::string& command, int timeout_ms) {
    const std::string line = command + "\n";
    if (::send(fd_, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) return false;
    const bool list = command.rfind("LIST ", 0) == 0;
    last_.clear();
    char buffer[65536];
    pollfd fd{fd_, POLLIN, 0};
    for (;;) {
      if (!list && !last_.empty() && last_.back() == '\n') return true;
      if (list && last_.size() >= 9 && last_.back() == '\n') {
        const std::size_t start = last_.rfind('\n', last_.size() - 2);
        if (last_.compare(start == std::string::npos ? 0 : start + 1, 9, "END LIST ") == 0) return true;
        if (last_.rfind("ERR ", 0) == 0) return true;
      }
      // upsd writes a LIST line by line; a delayed acknowledgement would
      // hold its next line back (Nagle) for tens of milliseconds.
      int one = 1;
      ::setsockopt(fd_, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
      const ssize_t got = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (got > 0) {
        last_.append(buffer, static_cast<std::size_t>(got));
        continue;
      }
      if (got == 0) return false;
      if (::poll(&fd, 1, timeout_ms) <= 0) return false;
    }
  }
  const std::string& Last() const { return last_; }

 private:
  int fd_ = -1;
  std::string last_;
};

// The parent's end of a socket pair whose other end a forked child answers.
class FloorClient {
 public:
  explicit FloorClient(std::size_t reply_bytes) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, pair) != 0) return;
    child_ = ::fork();
    if (child_ == 0) {
      ::close(pair[0]);
      Answer(pair[1], reply_bytes);
    }
    ::close(pair[1]);
    if (child_ > 0) fd_ = pair[0];
  }
  ~FloorClient() {
    // A closed datagram peer is not seen by the other end: an empty
    // datagram tells the child to end.
    if (fd_ >= 0) {
      ::send(fd_, "", 0, 0);
      ::close(fd_);
    }
    if (child_ > 0) ::waitpid(child_, nullptr, 0);
  }
  bool Ready() const { return fd_ >= 0; }
  bool Ask(const std::string& request, int timeout_ms) {
    if (::send(fd_, request.data(), request.size(), 0) != static_cast<ssize_t>(request.size())) return false;
    ssize_t got = ::recv(fd_, buffer_, sizeof buffer_, MSG_DONTWAIT);
    if (got < 0) {
      pollfd fd{fd_, POLLIN, 0};
      if (::poll(&fd, 1, timeout_ms) <= 0) return false;
      got = ::recv(fd_, buffer_, sizeof buffer_, 0);
    }
    if (got <= 0) return false;
    last_.assign(buffer_, static_cast<std::size_t>(got));
    return true;
  }
  const std::string& Last() const { return last_; }

 private:
  [[noreturn]] static void Answer(int fd, std::size_t reply_bytes) {
    std::string reply = "<poll>";
    reply.resize(std::max(reply_bytes, reply.size()), ' ');
    char request[4096];
    for (;;) {
      pollfd ready{fd, POLLIN, 0};
      if (::poll(&ready, 1, -1) < 0) ::_exit(1);
      if (::recv(fd, request, sizeof request, 0) <= 0) ::_exit(0);
      if (::send(fd, reply.data(), reply.size(), 0) < 0) ::_exit(1);
    }
  }

  int fd_ = -1;
  pid_t child_ = -1;
  char buffer_[65536];
  std::string last_;
};

template <typename Client>
int Loop(Client& client, const std::string& request, long count, long long start_ns, const char* output,
         const char* expect) {
  if (!client.Ready()) return 1;
  if (!client.Ask(request, kReplyWithinMs)) return 1;
  std::this_thread::sleep_until(Clock::time_point(std::chrono::nanoseconds(start_ns)));
  std::vector<long long> samples;
  samples.reserve(static_cast<std::size_t>(count));
  const auto first = Clock::now();
  for (long i = 0; i < count; ++i) {
    const auto sent = Clock::now();
    if (!client.Ask(request, kReplyWithinMs)) return 1;
    samples.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - sent).count());
  }
  const auto last = Clock::now();
  if (client.Last().rfind(expect, 0) != 0) return 1;
  std::ofstream out(output);
  out << first.time_since_epoch().count() << ' ' << last.time_since_epoch().count() << '\n';
  out << client.Last().size() << '\n';
  for (long long sample : samples) out << sample << '\n';
  out.close();
  return out ? 0 : 1;
}

template <typename Client>
int Watch(Client& client, const std::string& request, long long seconds, char** needles, int count) {
  if (!client.Ready() || !client.Ask(request, kReplyWithinMs)) return 1;
  std::printf("ready\n");
  std::fflush(stdout);
  std::vector<long long> seen(static_cast<std::size_t>(count), 0);
  int left = count;
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  while (left > 0 && Clock::now() < deadline) {
    if (!client.Ask(request, kReplyWithinMs)) return 1;
    const auto arrived = Clock::now().time_since_epoch().count();
    for (int i = 0; i < count; ++i) {
      if (seen[static_cast<std::size_t>(i)] == 0 && client.Last().find(needles[i]) != std::string::npos) {
        seen[static_cast<std::size_t>(i)] = arrived;
        --left;
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  for (int i = 0; i < count; ++i) std::printf("%d %lld\n", i, seen[static_cast<std::size_t>(i)]);
  return left == 0 ? 0 : 1;
}

bool ParseLong(const char* text, long long& value) {
  char* end = nullptr;
  value = std::strtoll(text, &end, 10);
  return *text != '\0' && *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string mode = argv[1];
  long long count = 0, start_ns = 0, port = 0;
  if (mode == "kelvod-wait" && argc == 4) {
    long long seconds = 0;
    if (!ParseLong(argv[3], seconds)) return 2;
    KelvodClient client;
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < deadline) {
      if (client.Ask(argv[2], 300) && client.Last().find("<comm_lost>no</comm_lost>") != std::string::npos) return 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return 1;
  }
  if (mode == "kelvod-watch" && argc >= 5) {
    long long seconds = 0;
    if (!ParseLong(argv[3], seconds)) return 2;
    KelvodClient client;
    return Watch(client, argv[2], seconds, argv + 4, argc - 4);
  }
  if (mode == "nut-watch" && argc >= 6) {
    long long seconds = 0;
    if (!ParseLong(argv[2], port) || !ParseLong(argv[4], seconds)) return 2;
    NutClient client(static_cast<int>(port));
    return Watch(client, argv[3], seconds, argv + 5, argc - 5);
  }
  if (mode == "kelvod" && argc == 6) {
    if (!ParseLong(argv[3], count) || !ParseLong(argv[4], start_ns) || count <= 0) return 2;
    KelvodClient client;
    return Loop(client, argv[2], static_cast<long>(count), start_ns, argv[5], "<poll>");
  }
  if (mode == "floor" && argc == 7) {
    long long reply_bytes = 0;
    if (!ParseLong(argv[3], reply_bytes) || !ParseLong(argv[4], count) || !ParseLong(argv[5], start_ns) ||
        count <= 0 || reply_bytes <= 0 || reply_bytes > 65536) {
      return 2;
    }
    FloorClient client(static_cast<std::size_t>(reply_bytes));
    return Loop(client, argv[2], static_cast<long>(count), start_ns, argv[6], "<poll>");
  }
  if (mode == "nut" && argc == 7) {
    if (!ParseLong(argv[2], port) || !ParseLong(argv[4], count) || !ParseLong(argv[5], start_ns) || count <= 0) {
      return 2;
    }
    NutClient client(static_cast<int>(port));
    const std::string command = argv[3];
    // GET VAR answers "VAR ...", LIST VAR "BEGIN LIST VAR ...".
    return Loop(client, command, static_cast<long>(count), start_ns, argv[6],
                command.rfind("LIST ", 0) == 0 ? "BEGIN LIST " : "VAR ");
  }
  return 2;
}
