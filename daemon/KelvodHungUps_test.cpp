// kelvod with a virtual UPS whose firmware hangs: it answers its identity
// and descriptor but no report read.

#include "daemon/testing/KelvodFixture.h"

namespace veltrix::kelvo::daemon {
namespace {

class KelvodHungUpsTest : public KelvodFixture {
 protected:
  static std::string CurrentStatus() {
    return Kelvoctl({"raw", "<poll><current_status/></poll>"}).output;
  }
};

TEST_F(KelvodHungUpsTest, AUpsThatNeverAnswersIsNeverShownConnected) {
  ASSERT_TRUE(Control("fault silent"));
  StartDaemon();
  // Several examinations come and go (each bounded to a few seconds).
  ASSERT_TRUE(TraceHas("OnAppInit(): device manager"));
  for (int i = 0; i < 15; ++i) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::string status = CurrentStatus();
    ASSERT_EQ(status.find("<comm_lost>no</comm_lost>"), std::string::npos) << status;
  }
  // Once it answers again, it is found.
  ASSERT_TRUE(Control("fault none"));
  EXPECT_TRUE(WaitUntil([] { return CurrentStatus().find("<comm_lost>no</comm_lost>") != std::string::npos; },
                        30000));
}

TEST_F(KelvodHungUpsTest, AConnectedUpsThatHangsIsReportedLost) {
  StartDaemon();
  ASSERT_TRUE(WaitUntil([] { return CurrentStatus().find("<comm_lost>no</comm_lost>") != std::string::npos; }));
  ASSERT_TRUE(Control("fault silent"));
  EXPECT_TRUE(WaitUntil([] { return CurrentStatus().find("<comm_lost>yes</comm_lost>") != std::string::npos; },
                        40000))
      << CurrentStatus();
  EXPECT_TRUE(TraceHas("the UPS is lost")) << Trace();
}

// A UPS that stops answering is lost within a few seconds of its last
// answer: on mains and, sooner, on battery.
TEST_F(KelvodHungUpsTest, AHungUpsIsLostWithinSecondsOnMainsAndSoonerOnBattery) {
  struct Case {
    const char* name;
    bool on_battery;
    double within_s;  // bound of the test, generous against a loaded machine
  } cases[] = {{"on mains", false, 12.0}, {"on battery", true, 8.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(folder_.Path("trace.txt").c_str());
    StartDaemon();
    ASSERT_TRUE(TraceHas("OnDeviceConnected(): connected")) << Trace();
    if (c.on_battery) {
      ASSERT_TRUE(Control("ac off"));
      ASSERT_TRUE(TraceHas("power failure occured")) << Trace();
    }
    // Let a poll pass under the present condition.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const auto hung = std::chrono::steady_clock::now();
    ASSERT_TRUE(Control("fault silent"));
    ASSERT_TRUE(WaitUntil([&] { return Count("the UPS is lost") > 0; }, 40000)) << Trace();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - hung).count();
    std::printf("[ figure ] hung %s: lost %.2f s after the UPS stopped answering\n", c.name, seconds);
    EXPECT_LT(seconds, c.within_s) << Trace();
    EXPECT_TRUE(TraceHas("the device counts as lost")) << Trace();
    StopDaemon(SIGTERM);
    ASSERT_TRUE(Control("fault none"));
    ASSERT_TRUE(Control("ac on"));
  }
}

}  // namespace
}  // namespace veltrix::kelvo::daemon
