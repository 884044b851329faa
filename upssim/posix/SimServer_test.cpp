// End-to-end tests: the upssim program runs as a child process and is driven
// through its device socket and its control socket, as kelvod and a person
// would drive it.

#include <signal.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "hid/descriptor/ReportCodec.h"
#include "hid/descriptor/ReportDescriptor.h"
#include "hid/raw/VirtualDeviceProtocol.h"
#include "hid/descriptor/testdata/UpsPowerDeviceDescriptor.h"
#include "system/posix/Syscall.h"
#include "upssim/UsageKey.h"
#include "upssim/ValueScaling.h"

namespace veltrix::upssim {
namespace {

namespace sys = system::posix::sys;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using P = hid::VirtualDeviceProtocol;

// Upper bound for each wait in these tests. Waiting loops step by 20 or 50 ms up to it.
constexpr int kPatienceMs = 10000;

// Collection paths that, together with type, usage page and usage, select one field of the
// descriptor through FieldOf.
const UsageKey::CollectionPath kStatus{{0x84, 0x04}, {0x84, 0x24}, {0x84, 0x02}};
const UsageKey::CollectionPath kOutput{{0x84, 0x04}, {0x84, 0x1C}};

// Waits for `fd` to become readable; false after the patience ran out.
bool Readable(int fd, int timeout_ms = kPatienceMs) {
  // True only when poll reports the one descriptor ready before the timeout. Errors and timeouts
  // both give false.
  pollfd p{fd, POLLIN, 0};
  auto r = sys::Poll(&p, 1, timeout_ms);
  return r.ok() && r.value == 1;
}

// Owns one connected socket and closes it on destruction. Next returns one whole packet per call,
// since the device socket keeps packet boundaries.
class Packets {
 public:
  explicit Packets(int fd) : fd_(fd) {}
  ~Packets() {
    if (fd_ >= 0) sys::Close(fd_);
  }
  int fd() const { return fd_; }
  bool Send(const Bytes& packet) { return sys::Send(fd_, packet.data(), packet.size(), 0).ok(); }
  // The next packet; empty when the connection closed or nothing came.
  Bytes Next(int timeout_ms = kPatienceMs) {
    if (!Readable(fd_, timeout_ms)) return {};
    Bytes buffer(P::kMaxPacket);
    // A closed peer reads as zero bytes, so the resized buffer is empty, the same as a timeout.
    auto r = sys::Receive(fd_, buffer.data(), buffer.size(), 0);
    if (!r.ok()) return {};
    buffer.resize(static_cast<std::size_t>(r.value));
    return buffer;
  }
  // An empty result when the send fails.
  Bytes Ask(const Bytes& request) { return Send(request) ? Next() : Bytes{}; }

 private:
  int fd_;
};

// A folder of its own for each test, removed afterwards.
class TempDir {
 public:
  // The process ID plus a per-process counter keeps folders apart across parallel test processes
  // and within one. remove_all clears anything left from an earlier run under the same name.
  TempDir() {
    static int counter = 0;
    path_ = fs::temp_directory_path() /
            ("upssim-test-" + std::to_string(sys::GetProcessId()) + "-" + std::to_string(++counter));
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// One upssim process serving DIR/ups.hid with the control socket DIR/control.
class Simulator {
 public:
  explicit Simulator(const fs::path& dir, std::vector<std::string> extra = {}) : dir_(dir) {
    // --quiet keeps the simulator's trace off standard error.
    args_ = {UPSSIM_PROGRAM, "--dir", dir_.string(), "--control", control_path(), "--quiet"};
    args_.insert(args_.end(), extra.begin(), extra.end());
  }
  ~Simulator() { Stop(); }

  std::string socket_path() const { return (dir_ / "ups.hid").string(); }
  std::string control_path() const { return (dir_ / "control").string(); }

  // Starts the program and waits until both sockets answer; false when it
  // ended instead.
  bool Start() {
    // Both sockets are probed by connecting, because each exists only once Start has created it.
    return Launch() && WaitForSocket(socket_path(), SOCK_SEQPACKET) && WaitForSocket(control_path(), SOCK_STREAM);
  }
  // Starts the program without waiting for it.
  bool Launch() {
    sys::SpawnOptions options;
    options.new_session = true;  // standard streams on /dev/null
    auto pid = sys::Spawn(args_, options);
    if (!pid.ok()) return false;
    pid_ = pid.value;
    return true;
  }

  // Waits for the program to end by itself; its exit code, or -2 when it did not.
  int WaitForExit() {
    // Checks every 20 ms for up to kPatienceMs. Once the child is reaped, pid_ is -1, so later
    // calls return the stored exit code at once.
    for (int waited = 0; waited < kPatienceMs && pid_ > 0; waited += 20) {
      if (Ended()) break;
      sys::SleepFor(20000);
    }
    return pid_ > 0 ? -2 : exit_code_;
  }

  void Stop() {
    if (pid_ <= 0) return;
    sys::Kill(pid_, SIGTERM);
    // A program that ignores SIGTERM within the patience is killed.
    if (WaitForExit() == -2) {
      sys::Kill(pid_, SIGKILL);
      WaitForExit();
    }
  }

  // Sends the one-byte role hello first, because the server closes a connection whose first packet
  // is anything else.
  std::unique_ptr<Packets> Connect(std::uint8_t role) {
    auto fd = sys::ConnectLocal(socket_path(), SOCK_SEQPACKET);
    if (!fd.ok()) return nullptr;
    auto c = std::make_unique<Packets>(fd.value);
    if (!c->Send({role})) return nullptr;
    return c;
  }

  // Sends one control line; the reply lines up to and including "ok" or "error: ...".
  std::string Control(const std::string& line) {
    auto fd = sys::ConnectLocal(control_path(), SOCK_STREAM);
    if (!fd.ok()) return "cannot connect";
    Packets c(fd.value);
    const std::string text = line + "\n";
    sys::Send(c.fd(), text.data(), text.size(), 0);
    std::string reply;
    while (reply.rfind("ok\n") == std::string::npos && reply.find("error") == std::string::npos) {
      Bytes chunk = c.Next();
      if (chunk.empty()) break;
      reply.append(chunk.begin(), chunk.end());
    }
    return reply;
  }

 private:
  bool Ended() {
    // Records the exit code and clears pid_ once the child has ended.
    auto s = sys::ReapChild(pid_);
    if (!s.ok() || !s.value.ended) return false;
    pid_ = -1;
    exit_code_ = s.value.exit_code;
    return true;
  }

  bool WaitForSocket(const std::string& path, int type) {
    for (int waited = 0; waited < kPatienceMs; waited += 20) {
      auto fd = sys::ConnectLocal(path, type);
      if (fd.ok()) {
        sys::Close(fd.value);
        return true;
      }
      // A child that already ended will never create the socket, so a failed start is reported
      // without waiting out the patience.
      if (Ended()) return false;
      sys::SleepFor(20000);
    }
    return false;
  }

  fs::path dir_;
  std::vector<std::string> args_;
  pid_t pid_ = -1;
  int exit_code_ = -1;
};

hid::ReportDescriptor UpsDescriptor() {
  // Dereferenced unchecked, so the test descriptor must parse.
  return *hid::ReportDescriptor::Parse(hid::kUpsPowerDeviceDescriptor, sizeof hid::kUpsPowerDeviceDescriptor,
                                       nullptr);
}

const hid::HidField* FieldOf(const hid::ReportDescriptor& d, const UsageKey& key) {
  // Returns the first field matching type, usage page, single usage and collection path. Range
  // fields never match.
  for (const hid::HidField& f : d.fields()) {
    if (f.type == key.type && f.usage_page == key.usage_page && !f.is_range && f.usage == key.usage &&
        d.CollectionPath(f.collection) == key.path) {
      return &f;
    }
  }
  return nullptr;
}

// The value of `key` in a report (ID byte first).
std::optional<std::int64_t> ValueIn(const UsageKey& key, const Bytes& report) {
  // Parsed once and kept for every call.
  static const hid::ReportDescriptor d = UpsDescriptor();
  const hid::HidField* f = FieldOf(d, key);
  // The report's first byte must be the field's report ID; a report of another ID gives nullopt.
  if (f == nullptr || report.empty() || report[0] != f->report_id) return std::nullopt;
  return ValueScaling::ToValue(*f, hid::ReportCodec::Get(*f, 0, report.data(), report.size()));
}

// GET_FEATURE of the report holding `key`; its value.
std::optional<std::int64_t> GetFeature(Packets& control, const UsageKey& key) {
  static const hid::ReportDescriptor d = UpsDescriptor();
  const hid::HidField* f = FieldOf(d, key);
  if (f == nullptr) return std::nullopt;
  Bytes reply = control.Ask({P::kGetFeature, f->report_id, 64, 0});
  // A successful reply is kOk followed by the report, ID byte first, which ValueIn then decodes.
  if (reply.size() < 2 || reply[0] != P::kOk) return std::nullopt;
  return ValueIn(key, Bytes(reply.begin() + 1, reply.end()));
}

TEST(SimServerTest, AnswersInfoDescriptorAndFeatureReports) {
  TempDir dir;
  Simulator sim(dir.path());
  ASSERT_TRUE(sim.Start());
  auto control = sim.Connect(P::kHelloControl);
  ASSERT_TRUE(control);

  // GET_INFO answers kOk, then three little-endian 16-bit values, then the product name.
  Bytes info = control->Ask({P::kGetInfo});
  ASSERT_GE(info.size(), 7u);
  EXPECT_EQ(info[0], P::kOk);
  EXPECT_EQ(info[1] | info[2] << 8, 0x2E6A);
  EXPECT_EQ(info[3] | info[4] << 8, 0x0501);
  EXPECT_EQ(info[5] | info[6] << 8, 0x0100);
  EXPECT_EQ(std::string(info.begin() + 7, info.end()), "Ambervale Virtual UPS 1500");

  Bytes descriptor = control->Ask({P::kGetDescriptor});
  ASSERT_FALSE(descriptor.empty());
  EXPECT_EQ(Bytes(descriptor.begin() + 1, descriptor.end()),
            Bytes(std::begin(hid::kUpsPowerDeviceDescriptor), std::end(hid::kUpsPowerDeviceDescriptor)));

  EXPECT_EQ(GetFeature(*control, {hid::ReportType::kFeature, 0x84, 0x30, kOutput}), 230000);
  EXPECT_EQ(GetFeature(*control, {hid::ReportType::kFeature, 0x85, 0xD0, kStatus}), 1);
  EXPECT_EQ(control->Ask({P::kGetString, 2}), (Bytes{P::kOk, 'A', 'm', 'b', 'e', 'r', 'v', 'a', 'l', 'e', ' ', 'V', 'i',
                                                    'r', 't', 'u', 'a', 'l', ' ', 'U', 'P', 'S', ' ', '1', '5', '0', '0'}));
  // A request for a report ID that the descriptor does not have is refused with the single
  // kRefused byte.
  EXPECT_EQ(control->Ask({P::kGetFeature, 0x77, 64, 0}), (Bytes{P::kRefused}));
}

TEST(SimServerTest, DelayBeforeShutdownWrittenByTheHostCutsTheOutput) {
  TempDir dir;
  // Speed 10 shortens the delay in real time.
  Simulator sim(dir.path(), {"--speed", "10"});
  ASSERT_TRUE(sim.Start());
  auto control = sim.Connect(P::kHelloControl);
  ASSERT_TRUE(control);
  const UsageKey delay{hid::ReportType::kFeature, 0x84, 0x57, kOutput};
  const UsageKey voltage{hid::ReportType::kFeature, 0x84, 0x30, kOutput};
  const hid::ReportDescriptor descriptor = UpsDescriptor();
  const hid::HidField* f = FieldOf(descriptor, delay);
  ASSERT_NE(f, nullptr);

  // Reads the whole report, changes only the delay field to 3 and writes it back, so the report's
  // other fields keep their values.
  Bytes report = control->Ask({P::kGetFeature, f->report_id, 64, 0});
  ASSERT_GT(report.size(), 1u);
  report.erase(report.begin());
  hid::ReportCodec::Set(*f, 0, 3, report.data(), report.size());
  Bytes set{P::kSetFeature};
  set.insert(set.end(), report.begin(), report.end());
  ASSERT_EQ(control->Ask(set), (Bytes{P::kOk}));
  // The output value is unchanged right after the write, so the cut happens only after the delay
  // passes in model time.
  EXPECT_EQ(GetFeature(*control, voltage), 230000);

  std::optional<std::int64_t> volts;
  // Polls every 50 ms until the value reads 0 or the patience runs out.
  for (int waited = 0; waited < kPatienceMs; waited += 50) {
    volts = GetFeature(*control, voltage);
    if (volts == 0) break;
    sys::SleepFor(50000);
  }
  EXPECT_EQ(volts, 0);
  EXPECT_NE(sim.Control("status").find("output=off"), std::string::npos);
  EXPECT_EQ(GetFeature(*control, {hid::ReportType::kFeature, 0x84, 0x35, kOutput}), 0);  // no load
}

TEST(SimServerTest, InputReportsArriveOnTheInterruptConnectionAfterAcOff) {
  TempDir dir;
  Simulator sim(dir.path());
  ASSERT_TRUE(sim.Start());
  auto interrupt = sim.Connect(P::kHelloInterrupt);
  ASSERT_TRUE(interrupt);
  // The hello must be seen before the change, or the report has nobody to go to.
  ASSERT_NE(sim.Control("status").find("ok"), std::string::npos);
  ASSERT_EQ(sim.Control("ac off"), "ok\n");

  const UsageKey ac{hid::ReportType::kInput, 0x85, 0xD0, kStatus};
  const UsageKey discharging{hid::ReportType::kInput, 0x85, 0x45, kStatus};
  std::optional<std::int64_t> ac_value, discharging_value;
  // Packets of other report IDs give nullopt from ValueIn, so reading goes on until a report
  // carrying the AC field arrives.
  while (!ac_value) {
    const Bytes packet = interrupt->Next();
    ASSERT_FALSE(packet.empty());
    ASSERT_EQ(packet[0], P::kInputReport);
    const Bytes report(packet.begin() + 1, packet.end());
    ac_value = ValueIn(ac, report);
    discharging_value = ValueIn(discharging, report);
  }
  EXPECT_EQ(ac_value, 0);
  EXPECT_EQ(discharging_value, 1);
}

TEST(SimServerTest, UnplugClosesConnectionsAndRemovesTheSocketUntilReplug) {
  TempDir dir;
  Simulator sim(dir.path());
  ASSERT_TRUE(sim.Start());
  auto control = sim.Connect(P::kHelloControl);
  ASSERT_TRUE(control);
  ASSERT_EQ(control->Ask({P::kGetInfo}).at(0), P::kOk);

  EXPECT_EQ(sim.Control("unplug"), "ok\n");
  // Next returns empty because the server closed the connection on unplug.
  EXPECT_TRUE(control->Next().empty());  // closed by the device
  EXPECT_FALSE(fs::exists(sim.socket_path()));
  // With the socket file gone, connecting fails, so Connect returns null.
  EXPECT_EQ(sim.Connect(P::kHelloControl), nullptr);
  EXPECT_NE(sim.Control("status").find("plugged=no"), std::string::npos);

  // Replug re-creates the socket file, and new connections work again.
  EXPECT_EQ(sim.Control("replug"), "ok\n");
  auto again = sim.Connect(P::kHelloControl);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->Ask({P::kGetInfo}).at(0), P::kOk);
}

TEST(SimServerTest, ControlSocketAnswersEveryLine) {
  TempDir dir;
  Simulator sim(dir.path());
  ASSERT_TRUE(sim.Start());
  EXPECT_EQ(sim.Control("load 70"), "ok\n");
  // A bad argument gets one error line and no ok.
  EXPECT_EQ(sim.Control("load lots").rfind("error: ", 0), 0u);
  // Clean turns the control byte into '?', and the resulting unknown command still gets an error.
  EXPECT_EQ(sim.Control("fly\x01 away").rfind("error: ", 0), 0u);
  const std::string status = sim.Control("status");
  EXPECT_NE(status.find("plugged=yes"), std::string::npos);
  EXPECT_NE(status.find(" load=70 "), std::string::npos);
  EXPECT_EQ(status.substr(status.size() - 3), "ok\n");
  // The control socket carries exactly the 0600 mode that Start passes to Listen.
  EXPECT_EQ(fs::status(sim.control_path()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST(SimServerTest, ScenarioRunsInModelTimeAndCanEndTheProgram) {
  TempDir dir;
  // The comment line is part of the scenario file itself; the steps are ac off and then quit.
  std::ofstream(dir.path() / "scenario.txt") << "# short outage\n1 ac off\n20 quit\n";
  Simulator sim(dir.path(), {"--speed", "20", "--scenario", (dir.path() / "scenario.txt").string()});
  ASSERT_TRUE(sim.Start());
  // A quit step ends Run with exit code 0.
  EXPECT_EQ(sim.WaitForExit(), 0);
  // The destructor removed both socket files on exit.
  EXPECT_FALSE(fs::exists(sim.socket_path()));
  EXPECT_FALSE(fs::exists(sim.control_path()));
}

TEST(SimServerTest, ReplaysADescriptorAndValuesWithAnyIdentity) {
  TempDir dir;
  // The hex text is read from a file as the descriptor to replay, and v.txt supplies the report
  // values and a string.
  std::ofstream(dir.path() / "d.hex") << "# vendor page, feature 1 and input 2 of two bytes\n"
                                         "06 00 ff 09 01 a1 01 85 01 09 02 15 00 26 ff 00 75 08 95 02 b1 02\n"
                                         "85 02 09 03 81 02 c0\n";
  std::ofstream(dir.path() / "v.txt") << "feature 1 12 34\nstring 1 Maker\n";
  Simulator replay(dir.path(), {"--vendor", "051D", "--product", "0002", "--descriptor-hex",
                                (dir.path() / "d.hex").string(), "--values", (dir.path() / "v.txt").string()});
  ASSERT_TRUE(replay.Start());
  auto control = replay.Connect(P::kHelloControl);
  auto interrupt = replay.Connect(P::kHelloInterrupt);
  ASSERT_TRUE(control && interrupt);
  Bytes info = control->Ask({P::kGetInfo});
  ASSERT_GE(info.size(), 7u);
  EXPECT_EQ(info[1] | info[2] << 8, 0x051D);
  EXPECT_EQ(info[3] | info[4] << 8, 0x0002);
  EXPECT_EQ(control->Ask({P::kGetFeature, 1, 64, 0}), (Bytes{P::kOk, 1, 0x12, 0x34}));
  // Input report 2 has no value in v.txt and reads as zero bytes.
  EXPECT_EQ(control->Ask({P::kGetInput, 2, 64, 0}), (Bytes{P::kOk, 2, 0, 0}));
  EXPECT_EQ(control->Ask({P::kGetString, 1}), (Bytes{P::kOk, 'M', 'a', 'k', 'e', 'r'}));
  EXPECT_EQ(replay.Control("report input 2 aa bb"), "ok\n");
  // The report command's bytes arrive unchanged on the interrupt connection, behind the
  // kInputReport byte.
  EXPECT_EQ(interrupt->Next(), (Bytes{P::kInputReport, 2, 0xAA, 0xBB}));
  // The replayed device rejects a command meant for the UPS model.
  EXPECT_EQ(replay.Control("ac off").rfind("error: ", 0), 0u);
}

TEST(SimServerTest, NeverReplacesAnotherFileOrALiveSocket) {
  TempDir dir;
  {
    std::ofstream(dir.path() / "ups.hid") << "precious";
  }
  Simulator blocked(dir.path());
  ASSERT_TRUE(blocked.Launch());
  // Exit code 2 when the socket path holds a regular file, and the file's contents stay untouched.
  EXPECT_EQ(blocked.WaitForExit(), 2);
  std::string kept;
  std::ifstream(dir.path() / "ups.hid") >> kept;
  EXPECT_EQ(kept, "precious");

  TempDir other;
  Simulator first(other.path());
  ASSERT_TRUE(first.Start());
  Simulator second(other.path());
  ASSERT_TRUE(second.Launch());
  // A second simulator on a live socket also exits with 2, and the first keeps serving.
  EXPECT_EQ(second.WaitForExit(), 2);
  auto still = first.Connect(P::kHelloControl);
  ASSERT_TRUE(still);
  EXPECT_EQ(still->Ask({P::kGetInfo}).at(0), P::kOk);
}

TEST(SimServerTest, TakesOverASocketFileThatNobodyServes) {
  TempDir dir;
  // Closing a listening socket leaves its file with no listener, so Listen's probe connect fails
  // and the file is replaced.
  auto stale = sys::ListenLocal((dir.path() / "ups.hid").string(), SOCK_SEQPACKET, 1);
  ASSERT_TRUE(stale.ok());
  sys::Close(stale.value);  // the file stays behind, as after a crash
  Simulator sim(dir.path());
  ASSERT_TRUE(sim.Start());
  auto control = sim.Connect(P::kHelloControl);
  ASSERT_TRUE(control);
  EXPECT_EQ(control->Ask({P::kGetInfo}).at(0), P::kOk);
}

}  // namespace
}  // namespace veltrix::upssim
