// kelvod and the virtual UPS as real processes: discovery, examination,
// measurements, unplugging and plugging in again, and an outage from the
// power failure to the system action (recorded, never taken).

#include "daemon/testing/KelvodFixture.h"

namespace veltrix::kelvo::daemon {
namespace {

// Runs kelvod and upssim as separate processes through the KelvodFixture helpers: each test starts
// the daemon, steers the simulated UPS with Control commands, and judges the result from the
// daemon's trace, the recorded power actions, the simulator's status and the files in folder_.
// Settings files and environment variables are written before StartDaemon, and several variables
// are unset right after it so that they do not stay in the test process's environment for later
// tests. TraceHas with a number asks for that many occurrences of a trace line, while Count gives
// the number seen so far.
class KelvodUpssimTest : public KelvodFixture {};

TEST_F(KelvodUpssimTest, FindsTheVirtualUpsAndReadsWhatItPresents) {
  StartDaemon();
  ASSERT_TRUE(TraceHas("OnDeviceConnected(): model \"Ambervale Virtual UPS 1500\", serial \"AV15S0000001\", "
                       "firmware \"2024.05.10\", USB firmware \"USB 2.01\", display firmware \"LCD 1.00\""))
      << Trace();
  EXPECT_TRUE(TraceHas("rated power 900 W, rated input 230 V")) << Trace();
  EXPECT_TRUE(TraceHas("on mains, input 230 V, output 230 V, load 30 %, battery 100 %")) << Trace();
  ASSERT_TRUE(Control("load 55"));
  ASSERT_TRUE(Control("ac off"));
  EXPECT_TRUE(TraceHas("ON BATTERY, input 0 V, output 230 V, load 55 %")) << Trace();
}

TEST_F(KelvodUpssimTest, UnpluggingIsOneLossAndPluggingInFindsItAgain) {
  StartDaemon();
  ASSERT_TRUE(TraceHas("OnDeviceConnected(): model")) << Trace();
  ASSERT_TRUE(Control("unplug"));
  ASSERT_TRUE(TraceHas("OnDeviceDisconnected()")) << Trace();
  // The pause gives a second disconnect report time to appear if the polling failure and the
  // port's removal were counted as two losses.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(Count("OnDeviceDisconnected()"), 1) << Trace();
  // While unplugged, no new connection may be reported.
  EXPECT_EQ(Count("OnDeviceConnected(): model"), 1) << Trace();
  ASSERT_TRUE(Control("replug"));
  // The count of 2 includes the first connection.
  EXPECT_TRUE(TraceHas("OnDeviceConnected(): model", 2)) << Trace();
  EXPECT_EQ(Count("OnDeviceDisconnected()"), 1) << Trace();
}

TEST_F(KelvodUpssimTest, AnOutageGoesFromWarnThroughHoldToTheSystemActionAndTheUpsCutsItsOutput) {
  // Each case runs the whole outage once: hibernate "yes" must be recorded as "hibernate", "no" as
  // "power off".
  struct Case {
    const char* hibernate;  // AMBERVALE_POWER_HIBERNATE
    const char* action;
  } cases[] = {{"yes", "hibernate"}, {"no", "power off"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    setenv("AMBERVALE_POWER_HIBERNATE", c.hibernate, 1);
    WriteQuickOutageSettings();
    // The log and the trace are removed so that the second case's counts start from zero and only
    // see this round.
    std::remove(folder_.Path("power-actions.log").c_str());
    std::remove(folder_.Path("trace.txt").c_str());
    StartDaemon();
    ASSERT_TRUE(TraceHas("OnDeviceConnected(): connected")) << Trace();
    ASSERT_TRUE(Control("ac off"));
    ASSERT_TRUE(TraceHas("power failure occured, start counting")) << Trace();
    ASSERT_TRUE(TraceHas("ShutdownProcedureOccur(): take active, reason power outage")) << Trace();
    ASSERT_TRUE(TraceHas("OnTimerShutdownWarnExpired()")) << Trace();
    ASSERT_TRUE(TraceHas("TurnUpsOutputOff(): output off in 4 s")) << Trace();
    ASSERT_TRUE(WaitUntil([&] { return PowerActions().size() == 1; })) << Trace();
    EXPECT_EQ(PowerActions(), std::vector<std::string>{c.action});
    EXPECT_TRUE(OutputIsOn());  // the UPS counts down first
    // Eight seconds leaves a margin over the UPS's 4 s countdown.
    EXPECT_TRUE(WaitUntil([&] { return !OutputIsOn(); }, 8000)) << Query("status");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(PowerActions().size(), 1u);
    // The daemon is stopped so that the next case starts a fresh one, and mains and output are
    // restored for it.
    StopDaemon(SIGTERM);
    ASSERT_TRUE(Control("ac on"));
    ASSERT_TRUE(Control("output on"));
  }
}

TEST_F(KelvodUpssimTest, TwoOutagesInARowEachEndInOneRecordedActionAndMonitoringResumesAfterEach) {
  // No system bus: the only sleep the service hears is the one the recording
  // backend plays after its action.
  setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + folder_.Path("no-bus")).c_str(), 1);
  // Preserve 6 s, warning 1 s (+3), hold 5 s; the UPS cuts its output 4 s
  // after the command, while the machine sleeps for 8 s.
  setenv("AMBERVALE_POWER_SLEEP_SECONDS", "8", 1);
  folder_.Write("configuration.xml",
                "<configuration><runtime><type>preserve</type><preserve>6</preserve></runtime></configuration>");
  folder_.Write("shutdown.xml",
                "<shutdown><power_outage><warning_sustained>1</warning_sustained></power_outage>"
                "<hibernate><off><delay>4</delay></off></hibernate>"
                "<external_command><enable>no</enable></external_command></shutdown>");
  StartDaemon();
  // The no-bus address and the sleep length are meant for the daemon only.
  unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  unsetenv("AMBERVALE_POWER_SLEEP_SECONDS");
  ASSERT_TRUE(TraceHas("OnDeviceConnected(): connected")) << Trace();
  // Asks the daemon over its raw XML interface, not the simulator, so this checks that the daemon
  // itself has seen the mains return.
  auto on_mains = [&] {
    return Kelvoctl({"raw", "<poll><current_status/></poll>"}).output.find("<power_supplied>utility<") !=
           std::string::npos;
  };
  for (std::size_t outage = 1; outage <= 2; ++outage) {
    SCOPED_TRACE("outage " + std::to_string(outage));
    ASSERT_TRUE(Control("ac off"));
    // The action log accumulates over both outages, so the first waits for 1 entry and the second
    // for 2.
    ASSERT_TRUE(WaitUntil([&] { return PowerActions().size() >= outage; }, 40000)) << Trace();
    ASSERT_TRUE(WaitUntil([&] { return !OutputIsOn(); })) << Query("status");
    // Woken up, the service finds the UPS again and watches it.
    ASSERT_TRUE(TraceHas("OnAfterResumeSuspend()", static_cast<int>(outage))) << Trace();
    // The first connection counts too: after outage 1 two connections are expected, after outage 2
    // three.
    ASSERT_TRUE(TraceHas("OnDeviceConnected(): connected", static_cast<int>(outage) + 1)) << Trace();
    ASSERT_TRUE(Control("ac on"));
    ASSERT_TRUE(WaitUntil(on_mains, 20000)) << Trace();
  }
  EXPECT_EQ(PowerActions(), (std::vector<std::string>{"hibernate", "hibernate"}));
  // A third outage is seen as such.
  const int failures = Count("power failure occured, start counting");
  ASSERT_TRUE(Control("ac off"));
  EXPECT_TRUE(TraceHas("power failure occured, start counting", failures + 1)) << Trace();
  ASSERT_TRUE(Control("ac on"));
  EXPECT_TRUE(TraceHas("power is back, stop counting", 1)) << Trace();
  // Mains returns before any action, so the log still holds the two hibernates.
  EXPECT_EQ(PowerActions().size(), 2u);
}

TEST_F(KelvodUpssimTest, ARefusedPowerOffIsReportedAndMonitoringGoesOn) {
  setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + folder_.Path("no-bus")).c_str(), 1);
  setenv("AMBERVALE_POWER_HIBERNATE", "no", 1);
  // With "refuse" the recording backend refuses the power-off, which is logged as "power off
  // refused".
  setenv("AMBERVALE_POWER_OFF", "refuse", 1);
  WriteQuickOutageSettings();
  StartDaemon();
  unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  unsetenv("AMBERVALE_POWER_OFF");
  ASSERT_TRUE(TraceHas("OnDeviceConnected(): connected")) << Trace();
  ASSERT_TRUE(Control("ac off"));
  ASSERT_TRUE(WaitUntil([&] { return PowerActions().size() == 1; }, 30000)) << Trace();
  EXPECT_EQ(PowerActions(), std::vector<std::string>{"power off refused"});
  EXPECT_TRUE(TraceHas("kelvod: THE SYSTEM REFUSED TO POWER OFF")) << Trace();
  // The user learns it from the shutdown reply; the UPS keeps the computer
  // powered, and the outage is watched again.
  EXPECT_TRUE(WaitUntil([&] {
    return Kelvoctl({"raw", "<poll><shutdown/></poll>"}).output.find("<failed>off</failed>") != std::string::npos;
  }));
  // The second start-counting line shows the outage being watched again after the refusal, while
  // the mains is still off.
  EXPECT_TRUE(TraceHas("power failure occured, start counting", 2)) << Trace();
  EXPECT_TRUE(TraceHas("the UPS output-off countdown is cancelled")) << Trace();
  // In the simulator's status, shutdown_delay=-1 means no output-off countdown is pending.
  EXPECT_NE(Query("status").find(" shutdown_delay=-1 "), std::string::npos) << Query("status");
  EXPECT_TRUE(OutputIsOn()) << Query("status");
  // Restores mains so the simulator is not left on battery.
  ASSERT_TRUE(Control("ac on"));
}

TEST_F(KelvodUpssimTest, PowerReturningDuringTheWarningAbortsItAndClosesTheRecord) {
  // A 2 s preserve starts the warning quickly, and the 30 s warning gives mains ample time to
  // return before it could expire.
  folder_.Write("configuration.xml",
                "<configuration><runtime><type>preserve</type><preserve>2</preserve></runtime></configuration>");
  folder_.Write("shutdown.xml", "<shutdown><power_outage><warning_sustained>30</warning_sustained></power_outage>"
                                "</shutdown>");
  StartDaemon();
  ASSERT_TRUE(TraceHas("OnDeviceConnected(): connected")) << Trace();
  ASSERT_TRUE(Control("ac off"));
  ASSERT_TRUE(TraceHas("ShutdownProcedureOccur(): take active")) << Trace();
  ASSERT_TRUE(Control("ac on"));
  ASSERT_TRUE(TraceHas("CancelShutdownProcedure(): shutdown aborted")) << Trace();
  ASSERT_TRUE(TraceHas("RecordPowerCondition(): blackout lasted")) << Trace();
  // One blackout record: "1 <start> <seconds>".
  std::istringstream history(folder_.Read("history.txt"));
  int code = 0;
  long long start = 0, seconds = -1;
  std::string rest;
  // A record whose three fields cannot be read fails here rather than passing with the defaults.
  EXPECT_TRUE(history >> code >> start >> seconds) << folder_.Read("history.txt");
  EXPECT_EQ(code, 1);
  EXPECT_GT(start, 0);
  EXPECT_GE(seconds, 0);
  // Reading one more field must fail, so the history holds exactly one record.
  EXPECT_FALSE(history >> rest) << folder_.Read("history.txt");
  EXPECT_NE(folder_.Read("lastevent.xml").find("<event>1</event>"), std::string::npos)
      << folder_.Read("lastevent.xml");
  // The pause checks that the aborted warning timer does not fire later.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(Count("OnTimerShutdownWarnExpired()"), 0) << Trace();
  EXPECT_TRUE(PowerActions().empty());
  EXPECT_TRUE(OutputIsOn());
}

// The outage is running when the port is unplugged, so the loss starts the 60 s comm-lost
// countdown instead of a second outage.
TEST_F(KelvodUpssimTest, UnpluggingOnBatteryStartsTheCommLostCountdownAndReplugginCancelsIt) {
  StartDaemon();
  ASSERT_TRUE(TraceHas("OnDeviceConnected(): connected")) << Trace();
  ASSERT_TRUE(Control("ac off"));
  ASSERT_TRUE(TraceHas("power failure occured, start counting")) << Trace();
  ASSERT_TRUE(Control("unplug"));
  ASSERT_TRUE(TraceHas("communication lost on battery, shutdown in 60 s")) << Trace();
  ASSERT_TRUE(Control("replug"));
  ASSERT_TRUE(TraceHas("comm-lost countdown cancelled")) << Trace();
  // After the replug the preserve countdown goes on from where it was.
  EXPECT_TRUE(TraceHas("preserve countdown resumed")) << Trace();
  // Neither the outage nor the loss may start the shutdown procedure in this window.
  EXPECT_EQ(Count("ShutdownProcedureOccur()"), 0) << Trace();
}

TEST_F(KelvodUpssimTest, KillingTheServiceWhileItWritesLeavesNoDamagedStateFile) {
  // Seeding with the pid varies the pauses between runs, so over time the kill lands at different
  // points of the writes.
  std::srand(static_cast<unsigned>(getpid()));
  for (int round = 0; round < 4; ++round) {
    StartDaemon();
    // The trace is kept across rounds, so round n waits for its n-th connection.
    ASSERT_TRUE(TraceHas("OnDeviceConnected(): connected", round + 1)) << Trace();
    // Each outage that ends rewrites lastevent.xml and appends to history.txt.
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(Control("ac off"));
      std::this_thread::sleep_for(std::chrono::milliseconds(1100));
      ASSERT_TRUE(Control("ac on"));
      // A random pause of 0 to 1099 ms before the next outage, so the SIGKILL below does not
      // always come at the same moment after an outage ends.
      std::this_thread::sleep_for(std::chrono::milliseconds(std::rand() % 1100));
    }
    StopDaemon(SIGKILL);
    ASSERT_TRUE(Control("ac on"));
    for (const char* file : {"product.xml", "lastevent.xml", "configuration.xml", "selftest.xml"}) {
      const std::string text = folder_.Read(file);
      // An empty read means the file does not exist yet, and it is skipped.
      if (text.empty()) continue;  // not written yet
      const std::string name = file;
      // lastevent.xml has the root last_event; the others are named by the part before the dot,
      // e.g. "product.xml" gives "product".
      const std::string root = name == "lastevent.xml" ? "last_event" : name.substr(0, name.find('.'));
      // The file must start with the opening tag and contain the closing one, so a half-written
      // file fails either check.
      EXPECT_EQ(text.rfind("<" + root + ">", 0), 0u) << file << ": " << text;
      EXPECT_NE(text.find("</" + root + ">"), std::string::npos) << file << ": " << text;
    }
  }
  // At least one of the twelve outages must have left a last-event file.
  EXPECT_FALSE(folder_.Read("lastevent.xml").empty());
}

}  // namespace
}  // namespace veltrix::kelvo::daemon
