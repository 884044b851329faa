/*
 * Runs the interpreter against a real UpsModel or against a ReplayDevice. Each model command is
 * executed and then checked through the model's getters. Bad lines must be refused with a message
 * and must leave the model's status text unchanged. Connection and fault commands must come back
 * as actions, not as changes. The file also checks DeviceFault's per-request responses, and checks
 * that an interpreter with only a replay accepts report lines and refuses model commands.
 */
#include "upssim/CommandInterpreter.h"

#include <gtest/gtest.h>

namespace veltrix::upssim {
namespace {

using Action = CommandInterpreter::Action;

// The cases run in order against one model, so each check sees the state left by every earlier
// line. For example, "test abort" is checked after "test deep" has started a test. The "test fail"
// and "test pass" checks start a quick test themselves and advance the model by 60000, so those
// commands set the outcome of a later test rather than running one.
TEST(CommandInterpreterTest, CommandsChangeTheModel) {
  UpsModel model;
  CommandInterpreter commands(&model, nullptr);
  struct Case {
    const char* line;
    std::function<bool()> check;
  };
  const Case cases[] = {
      {"ac off", [&] { return !model.MainsOn(); }},
      {"ac on", [&] { return model.MainsOn(); }},
      {"voltage 180", [&] { return model.InputVoltage() == 180; }},
      {"frequency 50", [&] { return model.InputFrequency() == 50; }},
      {"load 70", [&] { return model.Load() == 70; }},
      {"battery 20", [&] { return model.Capacity() == 20; }},
      {"runtime 600", [&] { return model.Runtime() == 600; }},
      {"test fail", [&] { model.StartTest(UpsModel::TestKind::kQuick); model.Advance(60000); return model.TestResult() == UpsModel::kTestFailed; }},
      {"test pass", [&] { model.StartTest(UpsModel::TestKind::kQuick); model.Advance(60000); return model.TestResult() == UpsModel::kTestPassed; }},
      {"test deep", [&] { return model.TestResult() == UpsModel::kTestInProgress; }},
      {"test abort", [&] { return model.TestResult() == UpsModel::kTestAborted; }},
      {"alarm mute", [&] { return model.Alarm() == UpsModel::kAlarmMuted; }},
      {"sensitivity high", [&] { return model.Sensitivity() == 2; }},
      {"transfer low 175", [&] { return model.LowTransfer() == 175; }},
      {"runtime-limit 300", [&] { return model.TimeLimit() == 300; }},
      {"  shutdown   30 ", [&] { return model.ShutdownDelay() == 30; }},
      {"output off", [&] { return !model.OutputOn(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // A model command succeeds with Action::kNone; nothing is handed back to the caller for it to
    // do.
    const auto result = commands.Execute(c.line);
    EXPECT_TRUE(result.ok) << result.text;
    EXPECT_EQ(result.action, Action::kNone);
    EXPECT_TRUE(c.check());
  }
}

// The list covers an empty line, unknown words, missing, extra, negative and non-numeric
// arguments, out-of-range values and an overflowing runtime. The last line names a replay report,
// which is refused because this interpreter was given no ReplayDevice.
TEST(CommandInterpreterTest, BadCommandsAreRefusedAndChangeNothing) {
  UpsModel model;
  CommandInterpreter commands(&model, nullptr);
  const char* bad[] = {"",           "explode",     "ac maybe",      "load",        "load 70 80", "load -1",
                       "load 7x",    "voltage 999", "battery 101",   "transfer low 100", "test sometimes",
                       "shutdown -5", "runtime 99999999999", "report input 1 00"};
  // The status text is taken once before all the bad lines and compared after them, so a refused
  // line that still changed part of the model fails the test.
  const std::string before = model.Status();
  for (const char* line : bad) {
    SCOPED_TRACE(line);
    const auto result = commands.Execute(line);
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.text.empty());
  }
  EXPECT_EQ(model.Status(), before);
}

TEST(CommandInterpreterTest, ConnectionCommandsComeBackAsActions) {
  UpsModel model;
  CommandInterpreter commands(&model, nullptr);
  EXPECT_EQ(commands.Execute("status").action, Action::kStatus);
  EXPECT_EQ(commands.Execute("unplug").action, Action::kUnplug);
  EXPECT_EQ(commands.Execute("replug").action, Action::kReplug);
  EXPECT_EQ(commands.Execute("quit").action, Action::kQuit);
}

// "fault none" also comes back as kFault, carrying Mode::kNone, so clearing a fault goes through
// the caller too.
TEST(CommandInterpreterTest, FaultModesComeBackWithTheMode) {
  UpsModel model;
  CommandInterpreter commands(&model, nullptr);
  using Mode = DeviceFault::Mode;
  const std::pair<const char*, Mode> cases[] = {{"fault silent", Mode::kSilent},
                                                {"fault refuse-features", Mode::kRefuseFeatures},
                                                {"fault descriptor-only", Mode::kDescriptorOnly},
                                                {"fault none", Mode::kNone}};
  for (const auto& [line, mode] : cases) {
    auto result = commands.Execute(line);
    EXPECT_EQ(result.action, Action::kFault) << line;
    EXPECT_EQ(result.fault, mode) << line;
  }
  EXPECT_FALSE(commands.Execute("fault").ok);
  EXPECT_FALSE(commands.Execute("fault sometimes").ok);
}

// Samples cells of DeviceFault::For. Silent leaves info and descriptor requests answered while
// report reads get no reply. Only kNone and kRefuseFeatures keep sending input reports.
TEST(DeviceFaultTest, EachModeAnswersRefusesOrIgnoresTheRequestsItConcerns) {
  using P = hid::VirtualDeviceProtocol;
  using Mode = DeviceFault::Mode;
  using R = DeviceFault::Response;
  struct Case {
    Mode mode;
    std::uint8_t kind;
    R response;
  } cases[] = {
      {Mode::kNone, P::kGetFeature, R::kAnswer},        {Mode::kSilent, P::kGetFeature, R::kNoReply},
      {Mode::kSilent, P::kGetInput, R::kNoReply},       {Mode::kSilent, P::kGetDescriptor, R::kAnswer},
      {Mode::kSilent, P::kGetInfo, R::kAnswer},         {Mode::kRefuseFeatures, P::kGetFeature, R::kRefuse},
      {Mode::kRefuseFeatures, P::kSetFeature, R::kRefuse}, {Mode::kRefuseFeatures, P::kGetInput, R::kAnswer},
      {Mode::kDescriptorOnly, P::kGetInfo, R::kAnswer}, {Mode::kDescriptorOnly, P::kGetDescriptor, R::kAnswer},
      {Mode::kDescriptorOnly, P::kGetString, R::kRefuse}, {Mode::kDescriptorOnly, P::kGetInput, R::kRefuse},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DeviceFault::For(c.mode, c.kind), c.response) << static_cast<int>(c.mode) << " " << int(c.kind);
  }
  EXPECT_FALSE(DeviceFault::SendsInputReports(Mode::kSilent));
  EXPECT_FALSE(DeviceFault::SendsInputReports(Mode::kDescriptorOnly));
  EXPECT_TRUE(DeviceFault::SendsInputReports(Mode::kRefuseFeatures));
}

TEST(CommandInterpreterTest, ReplayedDeviceTakesReportsButNoModelCommands) {
  // The ReplayDevice has no parsed descriptor, so there are no report lengths to enforce and the
  // report is kept exactly as given: ID 2, then 0a 0b.
  ReplayDevice replay({}, {0x06, 0x00, 0xFF}, std::nullopt);
  CommandInterpreter commands(nullptr, &replay);
  EXPECT_TRUE(commands.Execute("report input 2 0a 0b").ok);
  const auto sent = replay.TakeChangedInputReports();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], (std::vector<std::uint8_t>{2, 0x0A, 0x0B}));
  EXPECT_FALSE(commands.Execute("ac off").ok);
  // 300 is above the report ID range of 0 to 255; the next line's "zz" is not hex.
  EXPECT_FALSE(commands.Execute("report input 300 00").ok);
  EXPECT_FALSE(commands.Execute("report input 1 zz").ok);
}

}  // namespace
}  // namespace veltrix::upssim
