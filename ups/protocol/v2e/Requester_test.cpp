/*
 * Checks that each builder yields its command text plus CR, and that a requester built from an
 * invalid argument fails in Transact before anything is written.
 */
#include "ups/protocol/v2e/Requester.h"

#include <gtest/gtest.h>

#include "ups/protocol/testing/ScriptedComm.h"
#include "ups/protocol/v2e/Request.h"

namespace veltrix::ups::protocol::v2e {
namespace {

struct CommandCase {
  Requester requester;
  const char* command;  // without the CR
};

TEST(V2eRequesterTest, BuildsTheCommandsOfTheProtocol) {
  // Covers each delay branch: zero, under a minute (30 s, and 5 s raised to one tenth), whole
  // minutes, the cap of 10 in Delay, and the 65535 cap on the restart minutes of TurnOffOn.
  const CommandCase cases[] = {
      {Requester::Status(), "D"},
      {Requester::Identity(), "P4"},
      {Requester::QueryConfig(4, 2), "P4:2"},
      {Requester::VoltageSensitivity(), "P25"},
      {Requester::SetupLowTransfer(165), "C3:165"},
      {Requester::SetupBuzzer(false), "C7:0"},
      {Requester::SetupMute(), "C7:2"},
      {Requester::SetupVoltageSensitivity(2), "C35:2"},
      {Requester::BatteryCalibrate(), "TL"},
      {Requester::CancelScheduledShutdown(), "CS"},
      {Requester::TurnOff(0), "S0"},
      {Requester::TurnOff(30), "S.5"},
      {Requester::TurnOff(5), "S.1"},
      {Requester::TurnOff(120), "S02"},
      {Requester::TurnOff(900), "S10"},
      {Requester::Sleep(20), "Z.3"},
      {Requester::TurnOffOn(120, 3480), "S02R0060"},
      {Requester::TurnOffOn(30, 570), "S.5R0010"},
      {Requester::TurnOffOn(900, 0), "S15R0015"},  // the off minutes are not capped here
      {Requester::TurnOffOn(60, 100000000), "S01R65535"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(c.requester.HasError()) << c.command;
    EXPECT_EQ(c.requester.GetCommand(), std::string(c.command) + "\r");
  }
}

TEST(V2eRequesterTest, AnInvalidParameterIsNeverSent) {
  const Requester bad = Requester::SetupConfig(-1, 5);
  EXPECT_TRUE(bad.HasError());
  EXPECT_EQ(bad.GetErrorCode(), 102);

  testing::ScriptedComm comm;
  comm.replies[""] = "#0\r";
  // comm lives on the stack, so the shared_ptr gets a no-op deleter and never deletes it.
  protocol::Request base(std::shared_ptr<rs232::Comm>(&comm, [](rs232::Comm*) {}));
  Request request(base);
  NegativeErrorCodeResponser reply;
  // Transact refuses a requester with an error, and comm.sent staying empty shows that nothing
  // reached the port.
  EXPECT_FALSE(request.Transact(bad, reply));
  EXPECT_TRUE(comm.sent.empty());
}

}  // namespace
}  // namespace veltrix::ups::protocol::v2e
