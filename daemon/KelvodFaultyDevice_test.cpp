// kelvod beside devices that misbehave: a broken device listed before the
// real UPS, and a UPS that sends input packets no report can be.

#include <chrono>

#include "daemon/testing/KelvodFixture.h"

namespace veltrix::kelvo::daemon {
namespace {

using Clock = std::chrono::steady_clock;

class KelvodFaultyDeviceTest : public KelvodFixture {
 protected:
  void TearDown() override {
    StopBroken();
    KelvodFixture::TearDown();
  }
  // A second virtual device with the maker's identity, named so that it is
  // listed before the real UPS ("ups"); `options` choose what it presents.
  void StartBroken(const std::string& options) {
    broken_control_ = folder_.Path("broken-control");
    broken_ = system::System::Instance().CreateProcess();
    ASSERT_TRUE(broken_->Start(UPSSIM_PATH, "--dir " + devices_ + " --name a-broken --quiet --control " +
                                                broken_control_ + " " + options,
                               "", system::Process::kDetached));
    ASSERT_TRUE(WaitUntil([&] { return access((devices_ + "/a-broken.hid").c_str(), F_OK) == 0; }));
    ASSERT_TRUE(WaitUntil([&] { return access(broken_control_.c_str(), F_OK) == 0; }));
  }
  void StopBroken() {
    if (!broken_) return;
    broken_->Terminate();
    broken_.reset();
    // A simulator that was killed leaves its sockets behind.
    std::remove((devices_ + "/a-broken.hid").c_str());
    std::remove(broken_control_.c_str());
  }
  bool BrokenControl(const std::string& command) {
    std::swap(control_, broken_control_);
    const bool ok = Control(command);
    std::swap(control_, broken_control_);
    return ok;
  }
  // Seconds from the start of kelvod until it connected to a UPS; a
  // negative number when it did not within `limit_ms`.
  double SecondsToConnect(int limit_ms) {
    const auto start = Clock::now();
    StartDaemon();
    if (!WaitUntil([&] { return Count("OnDeviceConnected(): connected") > 0; }, limit_ms)) return -1;
    return std::chrono::duration<double>(Clock::now() - start).count();
  }

  std::string broken_control_;
  std::unique_ptr<system::Process> broken_;
};

// Each broken device is recognised by its identity and fails its
// examination; the real UPS behind it is connected all the same. A device
// that refuses every report fails only when its time-outs have run out: the
// UPS is connected without waiting for that (its failure, if seen at all,
// comes after the connection).
TEST_F(KelvodFaultyDeviceTest, ABrokenDeviceListedFirstDoesNotHideTheUps) {
  struct Case {
    const char* name;
    const char* descriptor;  // hex text; empty: the UPS model's own
    const char* fault;       // upssim fault mode
    bool slow = false;       // fails only after its time-outs
  } cases[] = {
      // A UPS collection whose only field is the capacity: no mains status.
      {"no status fields", "05 84 09 04 a1 01 09 24 a1 00 85 01 09 66 75 08 95 01 15 00 25 64 b1 02 81 02 c0 c0",
       "none"},
      {"a battery system, not a UPS", "05 84 09 10 a1 01 85 01 09 30 75 08 95 01 15 00 25 64 b1 02 c0", "none"},
      {"a cut-off item", "05 84 09 04 a1 01 27 ff ff", "none"},
      {"no report descriptor items", "c0 c0 c0", "none"},
      {"refuses every report", "", "descriptor-only", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string options;
    if (*c.descriptor != '\0') {
      folder_.Write("broken.hex", c.descriptor);
      options = "--descriptor-hex " + folder_.Path("broken.hex");
    }
    StartBroken(options);
    ASSERT_TRUE(BrokenControl(std::string("fault ") + c.fault));
    std::remove(folder_.Path("trace.txt").c_str());
    const double seconds = SecondsToConnect(20000);
    std::printf("[ figure ] %s listed first: the UPS connected after %.2f s\n", c.name, seconds);
    ASSERT_GT(seconds, 0) << Trace();
    EXPECT_TRUE(TraceHas("OnDeviceConnected(): model \"Ambervale Virtual UPS 1500\"")) << Trace();
    if (c.slow) {
      const std::string trace = Trace();
      const auto connected = trace.find("OnDeviceConnected(): connected");
      const auto failed = trace.find("failed its examination");
      EXPECT_TRUE(failed == std::string::npos || failed > connected) << "the connection waited for the broken device\n"
                                                                     << trace;
    }
    StopDaemon(SIGTERM);
    StopBroken();
  }
}

// Input packets longer than any report are dropped; input reports go on
// being taken, so that an outage reported by them still ends in the action.
TEST_F(KelvodFaultyDeviceTest, OversizeInputReportsDoNotBlindTheServiceToAnOutage) {
  WriteQuickOutageSettings();
  StartDaemon();
  ASSERT_TRUE(TraceHas("OnDeviceConnected(): connected")) << Trace();
  ASSERT_TRUE(Control("bad-input 10"));
  // The packets have been taken (and dropped) before the outage begins.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  ASSERT_TRUE(Control("battery 3"));
  ASSERT_TRUE(Control("ac off"));
  ASSERT_TRUE(TraceHas("power failure occured, start counting")) << Trace();
  ASSERT_TRUE(WaitUntil([&] { return PowerActions().size() == 1; }, 30000)) << Trace();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(PowerActions().size(), 1u);
}

}  // namespace
}  // namespace veltrix::kelvo::daemon
