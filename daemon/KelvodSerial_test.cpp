// kelvod and the virtual UPS as real processes, the UPS showing its v2e face
// on a virtual serial port or behind either USB-to-serial HID bridge, or its
// v3 face (either check) or its contact-closure face (v0) on a virtual
// serial port:
// discovery, examination, measurements, an outage to the system action
// (recorded, never taken), and unplugging.

#include "daemon/testing/KelvodFixture.h"

namespace veltrix::kelvo::daemon {
namespace {

// A serial face of upssim, named by the test's parameter.
class SerialFaceFixture : public KelvodFixture, public ::testing::WithParamInterface<const char*> {
 protected:
  // The first connection may take a while on a loaded machine: the
  // examination probes the port at 2400 baud.
  bool ConnectedWithin(const std::string& text, int times = 1) const {
    return WaitUntil([&] { return Count(text) >= times; }, 30000);
  }
  // An outage that hibernates after a second's warning and tells the UPS to
  // cut its output 4 s later.
  void WriteOutageSettings() {
    setenv("AMBERVALE_POWER_HIBERNATE", "yes", 1);
    WriteQuickOutageSettings();
  }
  // The mains fails on the connected UPS: the procedure starts, the UPS is
  // told to cut its output and the machine's action is recorded once, as a
  // hibernate. Callers wrap it in ASSERT_NO_FATAL_FAILURE.
  void OutageEndsInOneHibernate() {
    ASSERT_TRUE(Control("ac off"));
    ASSERT_TRUE(TraceHas("ShutdownProcedureOccur(): take active, reason power outage", 1)) << Trace();
    ASSERT_TRUE(TraceHas("TurnUpsOutputOff(): output off in")) << Trace();
    ASSERT_TRUE(WaitUntil([&] { return PowerActions().size() == 1; }, 20000)) << Trace();
    EXPECT_EQ(PowerActions(), std::vector<std::string>{"hibernate"});
  }
  // The UPS cuts its output within `ms`, and no second action follows.
  void OutputCutWithin(int ms) {
    EXPECT_TRUE(WaitUntil([&] { return !OutputIsOn(); }, ms)) << Query("status");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(PowerActions().size(), 1u);
  }
  // Unplugging the port is one loss: the polling's failure and the port's
  // removal are the same one. Callers wrap it in ASSERT_NO_FATAL_FAILURE.
  void UnplugIsOneLoss() {
    ASSERT_TRUE(Control("unplug"));
    ASSERT_TRUE(TraceHas("OnDeviceDisconnected()")) << Trace();
    std::this_thread::sleep_for(std::chrono::milliseconds(4000));
    EXPECT_EQ(Count("OnDeviceDisconnected()"), 1) << Trace();
  }
};

// The upssim face: "v2e" (virtual serial port), "bridge" (kind 1) or
// "bridge-old" (kind 2).
class KelvodSerialTest : public SerialFaceFixture {
 protected:
  KelvodSerialTest() { simulator_options_ = std::string(" --face ") + GetParam(); }
};

TEST_P(KelvodSerialTest, FindsTheV2eUpsOnTheVirtualPortAndReadsWhatItPresents) {
  StartDaemon();
  ASSERT_TRUE(ConnectedWithin("OnDeviceConnected(): model \"Ambervale Virtual UPS 1500\", serial \"AV15S0000001\", "
                       "firmware \"2024.05.10\", USB firmware \"USB 2.01\", display firmware \"LCD 1.00\""))
      << Trace();
  EXPECT_TRUE(TraceHas("rated power 900 W, rated input 230 V")) << Trace();
  EXPECT_TRUE(TraceHas("on mains, input 230 V, output 230 V, load 30 %, battery 100 %")) << Trace();
  ASSERT_TRUE(Control("load 55"));
  ASSERT_TRUE(Control("ac off"));
  // The serial UPS is polled every 3 s, and a load step is averaged in.
  EXPECT_TRUE(TraceHas("ON BATTERY, input 0 V, output 230 V")) << Trace();
  const Run status = Kelvoctl({"status"});
  EXPECT_EQ(status.status, 0) << status.output;
  EXPECT_NE(status.output.find("Power source:     Battery"), std::string::npos) << status.output;
}

TEST_P(KelvodSerialTest, AnOutageEndsInOneSystemActionAndTheUpsCutsItsOutput) {
  WriteOutageSettings();
  StartDaemon();
  ASSERT_TRUE(ConnectedWithin("OnDeviceConnected(): connected")) << Trace();
  ASSERT_NO_FATAL_FAILURE(OutageEndsInOneHibernate());
  ASSERT_TRUE(TraceHas("OnTimerShutdownWarnExpired()")) << Trace();
  // v2e counts the delay in tenths of a minute: 4 s becomes 6 s.
  OutputCutWithin(15000);
}

TEST_P(KelvodSerialTest, UnpluggingThePortIsOneLossAndPluggingItInFindsTheUpsAgain) {
  StartDaemon();
  ASSERT_TRUE(ConnectedWithin("OnDeviceConnected(): model")) << Trace();
  ASSERT_NO_FATAL_FAILURE(UnplugIsOneLoss());
  ASSERT_TRUE(Control("replug"));
  EXPECT_TRUE(ConnectedWithin("OnDeviceConnected(): model", 2)) << Trace();
  EXPECT_EQ(Count("OnDeviceDisconnected()"), 1) << Trace();
}

TEST_P(KelvodSerialTest, AV2eRuleFromDeviceXmlReachesTheUpsAndADebouncedOutageIsStillReported) {
  folder_.Write("device.xml",
                "<device><v2e_rule><model>Ambervale Virtual UPS 1500</model>"
                "<flags>cancel_with_c debounce_utility</flags></v2e_rule></device>");
  StartDaemon();
  ASSERT_TRUE(ConnectedWithin("OnDeviceConnected(): model")) << Trace();
  EXPECT_TRUE(TraceHas("V2eUps: \"Ambervale Virtual UPS 1500\" firmware \"2024.05.10\": model rules "
                       "cancel_with_c debounce_utility"))
      << Trace();
  ASSERT_TRUE(Control("ac off"));
  // The third failure reading in a row, some 6 s later, reports the outage.
  EXPECT_TRUE(WaitUntil([&] { return Count("ON BATTERY, input 0 V") >= 1; }, 30000)) << Trace();
}

INSTANTIATE_TEST_SUITE_P(Faces, KelvodSerialTest, ::testing::Values("v2e", "bridge", "bridge-old"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           return name == "bridge-old" ? std::string("bridge_old") : name;
                         });

// The upssim face "v3" (blocks checked by CRC-8) or "v3-xor". The model
// runs four times faster than real time, so that the output delay (whole
// minutes in v3) passes within the test.
class KelvodV3Test : public SerialFaceFixture {
 protected:
  KelvodV3Test() { simulator_options_ = std::string(" --speed 4 --face ") + GetParam(); }
};

TEST_P(KelvodV3Test, FindsTheV3UpsAndReadsWhatItPresents) {
  StartDaemon();
  ASSERT_TRUE(ConnectedWithin("OnDeviceConnected(): model \"Ambervale V3 UPS\", serial \"AV3S00000001\", "
                              "firmware \"3.10\""))
      << Trace();
  EXPECT_TRUE(TraceHas("rated power 900 W, rated input 230 V")) << Trace();
  EXPECT_TRUE(TraceHas("on mains, input 230 V, output 230 V, load 30 %, battery 100 %")) << Trace();
  ASSERT_TRUE(Control("ac off"));
  EXPECT_TRUE(TraceHas("ON BATTERY, input 0 V, output 230 V")) << Trace();
}

TEST_P(KelvodV3Test, AnOutageEndsInOneSystemActionAndTheUpsCutsItsOutput) {
  WriteOutageSettings();
  StartDaemon();
  ASSERT_TRUE(ConnectedWithin("OnDeviceConnected(): connected")) << Trace();
  ASSERT_NO_FATAL_FAILURE(OutageEndsInOneHibernate());
  // v3 counts the delay in whole minutes: 4 s becomes 60 s of model time.
  EXPECT_TRUE(OutputIsOn()) << Query("status");
  OutputCutWithin(40000);
}

TEST_P(KelvodV3Test, UnpluggingThePortIsOneLoss) {
  StartDaemon();
  ASSERT_TRUE(ConnectedWithin("OnDeviceConnected(): model")) << Trace();
  ASSERT_NO_FATAL_FAILURE(UnplugIsOneLoss());
  ASSERT_TRUE(Control("replug"));
  EXPECT_TRUE(ConnectedWithin("OnDeviceConnected(): model", 2)) << Trace();
}

INSTANTIATE_TEST_SUITE_P(Faces, KelvodV3Test, ::testing::Values("v3", "v3-xor"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param) == "v3" ? std::string("crc8") : std::string("xor");
                         });

// The upssim face "v1:MODEL": one model of each series.
class KelvodV1Test : public SerialFaceFixture {
 protected:
  KelvodV1Test() { simulator_options_ = std::string(" --face v1:") + GetParam(); }
};

TEST_P(KelvodV1Test, FindsTheModelAndReadsWhatItPresents) {
  StartDaemon();
  ASSERT_TRUE(ConnectedWithin(std::string("OnDeviceConnected(): model \"") + GetParam() + "\", serial \"\", " +
                              "firmware \"2.105\""))
      << Trace();
  const std::string rated = std::string(GetParam()) == "BV-1k5" ? "1000" : std::string(GetParam()) == "AV-650" ? "455" : "1500";
  EXPECT_TRUE(TraceHas("rated power " + rated + " W, rated input 230 V")) << Trace();
  EXPECT_TRUE(TraceHas("on mains, input 230 V, output 230 V, load 30 %, battery 100 %")) << Trace();
  ASSERT_TRUE(Control("ac off"));
  EXPECT_TRUE(WaitUntil([&] { return Count("ON BATTERY, input 0 V") >= 1; }, 30000)) << Trace();
}

TEST_P(KelvodV1Test, AnOutageEndsInOneSystemActionAndTheUpsCutsItsOutput) {
  WriteOutageSettings();
  StartDaemon();
  ASSERT_TRUE(ConnectedWithin("OnDeviceConnected(): connected")) << Trace();
  ASSERT_NO_FATAL_FAILURE(OutageEndsInOneHibernate());
  OutputCutWithin(15000);
}

TEST_P(KelvodV1Test, UnpluggingThePortIsOneLoss) {
  StartDaemon();
  ASSERT_TRUE(ConnectedWithin("OnDeviceConnected(): model")) << Trace();
  ASSERT_NO_FATAL_FAILURE(UnplugIsOneLoss());
  ASSERT_TRUE(Control("replug"));
  EXPECT_TRUE(ConnectedWithin("OnDeviceConnected(): model", 2)) << Trace();
}

INSTANTIATE_TEST_SUITE_P(Models, KelvodV1Test, ::testing::Values("AV-650", "BV-1k5", "CV-2k2"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

// The contact-closure face: no data, only the modem lines. The examination
// reaches it after the data probes have had their turn.
class KelvodV0Test : public SerialFaceFixture {
 protected:
  KelvodV0Test() { simulator_options_ = " --face v0"; }
};

TEST_F(KelvodV0Test, FindsTheContactClosureUpsAndFollowsItsContacts) {
  StartDaemon();
  ASSERT_TRUE(ConnectedWithin("OnDeviceConnected(): capabilities 8,")) << Trace();
  EXPECT_TRUE(TraceHas("on mains")) << Trace();
  const Run mains = Kelvoctl({"status"});
  EXPECT_EQ(mains.status, 0) << mains.output;
  EXPECT_NE(mains.output.find("Power source:     AC utility power"), std::string::npos) << mains.output;
  ASSERT_TRUE(Control("ac off"));
  EXPECT_TRUE(TraceHas("ON BATTERY")) << Trace();
  const Run battery = Kelvoctl({"status"});
  EXPECT_NE(battery.output.find("Power source:     Battery"), std::string::npos) << battery.output;
  ASSERT_TRUE(Control("ac on"));
  EXPECT_TRUE(WaitUntil([&] { return Count("on mains") >= 2; }, 20000)) << Trace();
}

TEST_F(KelvodV0Test, AnOutageEndsInOneSystemActionAndTheShutdownLineCutsTheOutput) {
  WriteOutageSettings();
  StartDaemon();
  ASSERT_TRUE(ConnectedWithin("OnDeviceConnected(): connected")) << Trace();
  ASSERT_NO_FATAL_FAILURE(OutageEndsInOneHibernate());
  // The machine's action waits for the shutdown line sequence (15 s in
  // battery mode), which holds the line long enough for the UPS to take it.
  OutputCutWithin(30000);
}

TEST_F(KelvodV0Test, ALowBatteryContactIsACriticalBatteryAndOneSystemAction) {
  StartDaemon();
  ASSERT_TRUE(ConnectedWithin("OnDeviceConnected(): connected")) << Trace();
  ASSERT_TRUE(Control("ac off"));
  ASSERT_TRUE(Control("battery 5"));
  ASSERT_TRUE(TraceHas("ShutdownProcedureOccur(): take active, reason battery critical", 1)) << Trace();
  ASSERT_TRUE(WaitUntil([&] { return PowerActions().size() == 1; }, 30000)) << Trace();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(PowerActions().size(), 1u);
  EXPECT_EQ(Count("OnDeviceDisconnected()"), 0) << Trace();
}

TEST_F(KelvodV0Test, UnpluggingThePortIsOneLossNeverAnOutage) {
  StartDaemon();
  ASSERT_TRUE(ConnectedWithin("OnDeviceConnected(): connected")) << Trace();
  ASSERT_NO_FATAL_FAILURE(UnplugIsOneLoss());
  EXPECT_EQ(Count("ON BATTERY"), 0) << Trace();
  ASSERT_TRUE(Control("replug"));
  EXPECT_TRUE(ConnectedWithin("OnDeviceConnected(): connected", 2)) << Trace();
}

// A port that looks like a serial UPS (DSR and CTS) but never answers, or
// answers noise: no probe takes it for a UPS, the examination comes back
// less and less often, and kelvod answers its clients all the while.
class KelvodBrokenSerialTest : public SerialFaceFixture {
 protected:
  KelvodBrokenSerialTest() { simulator_options_ = std::string(" --face ") + GetParam(); }
  // How many times a host has opened the port (the simulator counts).
  int Hosts() const {
    const std::string status = Query("status");
    const auto at = status.find("serial_hosts=");
    return at == std::string::npos ? -1 : std::atoi(status.c_str() + at + 13);
  }
};

TEST_P(KelvodBrokenSerialTest, IsNeverTakenForAUpsAndIsExaminedLessAndLessOften) {
  StartDaemon();
  ASSERT_TRUE(WaitUntil([&] { return Kelvoctl({"status"}).status == 0; }, 10000)) << Trace();
  // The times at which a new examination opened the port, for 60 s, with
  // a client's request now and then: each is answered at once.
  std::vector<std::chrono::steady_clock::time_point> opened;
  int seen = 0;
  const auto start = std::chrono::steady_clock::now();
  auto next_request = start;
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
    const int hosts = Hosts();
    ASSERT_GE(hosts, 0);
    for (; seen < hosts; ++seen) opened.push_back(std::chrono::steady_clock::now());
    if (std::chrono::steady_clock::now() >= next_request) {
      const auto asked = std::chrono::steady_clock::now();
      const Run status = Kelvoctl({"status"});
      EXPECT_EQ(status.status, 0) << status.output;
      // No UPS to show ("not connected", or "communication lost" once the
      // service has recorded a product): no power source.
      EXPECT_EQ(status.output.rfind("UPS:", 0), 0u) << status.output;
      EXPECT_EQ(status.output.find("Power source:"), std::string::npos) << status.output;
      // Not blocked behind an examination of the port.
      EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(5));
      next_request = asked + std::chrono::seconds(10);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(Count("OnDeviceConnected()"), 0) << Trace();
  // Examined more than once, and the pauses between examinations grow: at
  // least two of 2 s doubling up to 30 s would leave fewer than ten opens
  // in a minute; without a back-off there would be dozens.
  ASSERT_GE(opened.size(), 3u);
  EXPECT_LE(opened.size(), 30u);
  const auto first_gap = opened[1] - opened[0];
  const auto last_gap = opened.back() - opened[opened.size() - 2];
  EXPECT_GT(last_gap, first_gap);
}

INSTANTIATE_TEST_SUITE_P(Faces, KelvodBrokenSerialTest, ::testing::Values("silent", "garbage"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
}  // namespace veltrix::kelvo::daemon
