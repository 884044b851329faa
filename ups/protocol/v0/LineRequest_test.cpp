/*
 * Checks LineRequest against LinesComm, a port whose inputs are computed from its own outputs by a
 * swappable `wiring` function and combined with those outputs, so each UPS or cable is a small
 * lambda. The fixture's pause does nothing, so the procedures run without sleeping. One test runs
 * QueryStatus over a table of wirings. One covers dry-contact detection, probing and port failure
 * in sequence on the same fixture. One records DTR and RTS after every shutdown tick.
 */
#include "ups/protocol/v0/LineRequest.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace veltrix::ups::protocol::v0 {
namespace {

using rs232::Comm;

// A port with a contact-closure UPS on it: the inputs follow the outputs
// through `wiring`; every change of the outputs is recorded.
class LinesComm final : public Comm {
 public:
  std::function<int(int outputs)> wiring = [](int) { return 0; };
  int outputs = 0;
  std::vector<int> changes;  // the outputs after each SetLines
  bool fail = false;

  int Write(const char*, int) override { return 0; }
  int Read(char*, int, const std::string&, int) override { return 0; }
  int ReadUntil(char*, int, int, int) override { return 0; }
  int GetBaudRate() override { return 1200; }
  bool SetBaudRate(int) override { return true; }
  bool GetLines(int& lines) override {
    if (fail) return false;
    lines = outputs | wiring(outputs);
    return true;
  }
  bool SetLines(int mask, bool on) override {
    // Rejects any mask with a non-drivable bit, so a procedure that tried to drive an input would
    // fail.
    if (fail || (mask & kNotDrivable)) return false;
    outputs = on ? (outputs | mask) : (outputs & ~mask);
    changes.push_back(outputs);
    return true;
  }
  void SetCharGap(int) override {}
  int GetCharGap() override { return 0; }
  void SetReadTimeout(int) override {}
  int GetReadTimeout() override { return 0; }
  void SetUserValue(int) override {}
  int GetUserValue() override { return 0; }
  bool Open() override { return true; }
};

// Contacts powered by RTS: CTS closed while utility is good, DCD closed
// while the battery is good.
std::function<int(int)> Ups(bool utility, bool battery) {
  return [=](int out) {
    // With RTS off the contacts have no supply and every input reads open.
    if (!(out & Comm::kRts)) return 0;
    return (utility ? Comm::kCts : 0) | (battery ? Comm::kDcd : 0);
  };
}

class V0LineRequestTest : public ::testing::Test {
 protected:
  LinesComm comm_;
  LineRequest request_{comm_, [](int) {}};
};

TEST_F(V0LineRequestTest, QueryStatusReadsTheContactsAndLeavesRtsAsItWas) {
  struct Case {
    const char* what;
    std::function<int(int)> wiring;
    LineRequest::Status expected;
  };
  // In the pin-3 case DCD comes only with TxD on, so the RTS-on reading shows both alarms and the
  // TxD check then confirms the cable. With nothing wired the same check fails and
  // contacts_connected is false.
  const Case cases[] = {
      {"all good", Ups(true, true), {false, false, true, false}},
      {"utility failed", Ups(false, true), {true, false, true, false}},
      {"battery low", Ups(true, false), {false, true, true, false}},
      {"both: the cable answers through pin 3", [](int out) { return (out & Comm::kTxd) ? Comm::kDcd : 0; },
       {true, true, true, true}},
      {"both, and nothing answers: disconnected", [](int) { return 0; }, {true, true, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    comm_.wiring = c.wiring;
    // Starting with only DTR on lets the final check prove that RTS and TxD were switched back off
    // after each case.
    comm_.outputs = Comm::kDtr;
    LineRequest::Status status;
    ASSERT_TRUE(request_.QueryStatus(status));
    EXPECT_EQ(status.utility_failure, c.expected.utility_failure);
    EXPECT_EQ(status.battery_low, c.expected.battery_low);
    EXPECT_EQ(status.contacts_connected, c.expected.contacts_connected);
    EXPECT_EQ(status.pin3_confirmed, c.expected.pin3_confirmed);
    EXPECT_EQ(comm_.outputs, Comm::kDtr);
  }
}

TEST_F(V0LineRequestTest, ADryContactUpsKeepsDsrOffAndIsFoundThroughRts) {
  // With good utility and battery through RTS, DTR never brings DSR, so the port is dry, and RTS
  // alone brings DCD, so the UPS is found without pin 3.
  comm_.wiring = Ups(true, true);
  bool dry = false, pin3 = true, found = false;
  ASSERT_TRUE(request_.VerifyDryContact(dry));
  EXPECT_TRUE(dry);
  EXPECT_EQ(comm_.outputs, 0);  // DTR back off
  ASSERT_TRUE(request_.ProbeConnection(pin3, found));
  EXPECT_TRUE(found);
  EXPECT_FALSE(pin3);
  EXPECT_EQ(comm_.outputs, 0);

  // A modem or a data UPS answers DTR with DSR; DCD on without supply is no
  // contact.
  comm_.wiring = [](int out) { return (out & Comm::kDtr) ? Comm::kDsr | Comm::kDcd : Comm::kDcd; };
  // DTR brings DSR, so the port is not dry; DCD on even with RTS off makes both ProbeConnection
  // attempts give up, so found ends false.
  ASSERT_TRUE(request_.VerifyDryContact(dry));
  EXPECT_FALSE(dry);
  ASSERT_TRUE(request_.ProbeConnection(pin3, found));
  EXPECT_FALSE(found);

  // A failing port makes the first GetLines fail, so both procedures return false before driving
  // any line.
  comm_.fail = true;
  EXPECT_FALSE(request_.VerifyDryContact(dry));
  LineRequest::Status status;
  EXPECT_FALSE(request_.QueryStatus(status));
}

TEST_F(V0LineRequestTest, TheShutdownSequencesStepOncePerTick) {
  const auto run = [&](bool battery, int ticks) {
    std::vector<int> states;
    for (int tick = 0; tick < ticks; ++tick) {
      bool finished = false;
      EXPECT_TRUE(request_.ShutdownStep(battery, tick, finished));
      EXPECT_EQ(finished, tick >= (battery ? 15 : 24)) << tick;
      states.push_back(comm_.outputs & (Comm::kDtr | Comm::kRts));
    }
    return states;
  };
  const int both = Comm::kDtr | Comm::kRts;
  // In battery mode tick 15 drops both lines and tick 16 leaves them down, hence two zeros after
  // fifteen states with both lines on.
  std::vector<int> battery(15, both);
  battery.insert(battery.end(), 2, 0);
  EXPECT_EQ(run(true, 17), battery);
  // In line mode both lines are on for ticks 0 to 5, DTR is dropped for ticks 6 to 9, both are on
  // again through tick 23, and both are off from tick 24.
  std::vector<int> line(6, both);
  line.insert(line.end(), 4, Comm::kRts);
  line.insert(line.end(), 14, both);
  line.insert(line.end(), 2, 0);
  EXPECT_EQ(run(false, 26), line);
}

}  // namespace
}  // namespace veltrix::ups::protocol::v0
