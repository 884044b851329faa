#include "ups/serialups/V0Ups.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "ups/protocol/testing/ScriptedComm.h"
#include "ups/protocol/testing/ScriptedDevice.h"
#include "ups/serialups/V0Probe.h"
#include "utility/VirtualTime.h"

namespace veltrix::ups::base::serialups {
namespace {

using protocol::testing::ScriptedComm;
using protocol::testing::ScriptedDevice;
using rs232::Comm;

// Contacts supplied by RTS or by TxD at break (a pin-3 cable): CTS closed
// while utility is good, DCD closed while the battery is good; with
// `pin3_loop` TxD also reaches DCD directly, so that the cable answers when
// both contacts are open.
std::function<int(int)> Contacts(bool utility, bool battery, bool pin3_loop = true) {
  return [=](int out) {
    const bool supply = (out & (Comm::kRts | Comm::kTxd)) != 0;
    int in = 0;
    if (supply && utility) in |= Comm::kCts;
    if ((supply && battery) || (pin3_loop && (out & Comm::kTxd))) in |= Comm::kDcd;
    return in;
  };
}

class V0UpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    comm_ = std::make_shared<ScriptedComm>();
    comm_->wiring = Contacts(true, true);
    device_ = std::make_shared<ScriptedDevice>(comm_);
    device_->Open(device::Device::kRead | device::Device::kWrite, false);
  }
  std::unique_ptr<V0Ups> Examined() {
    auto ups = std::make_unique<V0Ups>(device_, [](int) {});
    EXPECT_TRUE(ups->Examine(device::ConnectionInfo{}));
    return ups;
  }

  utility::VirtualTime time_;
  std::shared_ptr<ScriptedComm> comm_;
  std::shared_ptr<ScriptedDevice> device_;
};

TEST_F(V0UpsTest, ThePollReadsTheContactsIntoTheUpsAnswers) {
  struct Case {
    const char* what;
    std::function<int(int)> wiring;
    bool ac, low;
  };
  const Case cases[] = {
      {"utility good, battery good", Contacts(true, true), true, false},
      // The first report decides the verdict: pin 3 brings DCD on, and
      // CTS is closed.
      {"low battery on mains", Contacts(true, false), true, true},
      {"utility failure", Contacts(false, true), false, false},
      {"utility failure and low battery: the cable answers", Contacts(false, false), false, true},
  };
  auto ups = Examined();
  EXPECT_EQ(comm_->outputs() & (Comm::kRts | Comm::kTxd), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    comm_->wiring = c.wiring;
    ASSERT_TRUE(ups->Refresh());
    EXPECT_EQ(ups->IsAcPresent(), c.ac);
    EXPECT_EQ(ups->IsDischarging(), !c.ac);
    EXPECT_EQ(ups->IsBatteryLow(), c.low);
    EXPECT_EQ(ups->IsRuntimeLow(), c.low);
    EXPECT_EQ(ups->GetBatteryCapacity(), c.low ? 0 : 1);
    // The poll leaves the outputs off, as it found them.
    EXPECT_EQ(comm_->outputs() & (Comm::kRts | Comm::kTxd | Comm::kDtr), 0);
  }
  EXPECT_EQ(ups->detection_verdict(), V0Ups::kDetectionWorks);
  EXPECT_TRUE(ups->IsSupported(UpsFeature::SimpleLevel));
  EXPECT_FALSE(ups->IsSupported(UpsFeature::LoadLevel));
  EXPECT_EQ(ups->GetOutputVoltage(), 1);
  EXPECT_EQ(ups->GetTestResult(), 6);
  EXPECT_EQ(ups->GetModelName(), "");
}

TEST_F(V0UpsTest, LinesThatFailOrContactsThatStopAnsweringLoseTheUps) {
  struct Case {
    const char* what;
    std::function<void(ScriptedComm&)> change;
  };
  const Case cases[] = {
      {"the lines cannot be read", [](ScriptedComm& c) { c.lines_work = false; }},
      {"DSR follows DTR: not a contact-closure UPS",
       [](ScriptedComm& c) { c.wiring = [](int out) { return (out & Comm::kDtr) ? Comm::kDsr : 0; }; }},
      {"both contacts open and no cable answers", [](ScriptedComm& c) { c.wiring = Contacts(false, false, false); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    auto ups = Examined();
    ASSERT_TRUE(ups->Refresh());
    c.change(*comm_);
    EXPECT_FALSE(ups->Refresh());
    // Never taken for an outage.
    EXPECT_TRUE(ups->IsAcPresent());
  }
}

TEST_F(V0UpsTest, ContactsThatFailTheDetectionCheckAreBelievedDisconnectedOnlyAfterALowBattery) {
  // Pin 3 does not bring CTS on: the verdict is "does not work".
  comm_->wiring = Contacts(false, true, false);
  auto ups = Examined();
  ASSERT_TRUE(ups->Refresh());
  EXPECT_EQ(ups->detection_verdict(), V0Ups::kDetectionFails);
  comm_->wiring = Contacts(true, false, false);
  ASSERT_TRUE(ups->Refresh());
  EXPECT_TRUE(ups->IsBatteryLow());
  // Both open after a low battery: taken as the UPS running down.
  comm_->wiring = Contacts(false, false, false);
  ASSERT_TRUE(ups->Refresh());
  EXPECT_FALSE(ups->IsAcPresent());

  SetUp();
  comm_->wiring = Contacts(false, true, false);
  auto other = Examined();
  ASSERT_TRUE(other->Refresh());
  comm_->wiring = Contacts(false, false, false);
  EXPECT_FALSE(other->Refresh());
}

TEST_F(V0UpsTest, TheShutdownRunsOneSequenceInTheModeItStartedIn) {
  comm_->wiring = Contacts(false, true);
  auto ups = Examined();
  ASSERT_TRUE(ups->Refresh());
  ups->ShutdownOutput(30);
  ups->ShutdownOutputStayOff(30);  // already running: nothing new
  EXPECT_EQ(ups->GetOutputCountdownState(), V0Ups::kShutdownRunning);
  // One timer, due at once; its step runs on the UPS's thread.
  EXPECT_EQ(time_.GetTimer().FireDue(), 1);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  const int both = Comm::kRts | Comm::kDtr;
  while ((comm_->outputs() & both) != both && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(comm_->outputs() & both, both);
  // Battery mode: both on to tick 14, both off at 15.
  for (int tick = 1; tick < 15; ++tick) ups->OnShutdownTick(0);
  EXPECT_EQ(comm_->outputs() & both, both);
  EXPECT_EQ(ups->GetOutputCountdownState(), V0Ups::kShutdownRunning);
  ups->OnShutdownTick(0);
  EXPECT_EQ(comm_->outputs() & both, 0);
  EXPECT_EQ(ups->GetOutputCountdownState(), V0Ups::kShutdownFinished);

  ups->CancelShutdownOutput();
  EXPECT_EQ(ups->GetOutputCountdownState(), V0Ups::kShutdownNone);
}

TEST_F(V0UpsTest, TheProbeTakesOnlyContactsThatFollowTheHostsSupply) {
  struct Case {
    const char* what;
    std::function<int(int)> wiring;
    bool found;
  };
  const Case cases[] = {
      {"contacts on RTS", Contacts(true, true), true},
      {"low battery: found through pin 3", Contacts(true, false), true},
      {"a data UPS shows DSR", [](int) { return Comm::kDsr | Comm::kCts; }, false},
      {"nothing on the port", [](int) { return 0; }, false},
      {"DCD on without supply", [](int) { return Comm::kDcd | Comm::kCts; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    comm_->wiring = c.wiring;
    device::ConnectionInfo info;
    EXPECT_EQ(V0Probe::Probe(device_, info), c.found);
    EXPECT_EQ(info.port_name, c.found ? "ttyS9" : "");
    EXPECT_TRUE(comm_->sent.empty());  // no bytes
  }
}

}  // namespace
}  // namespace veltrix::ups::base::serialups
