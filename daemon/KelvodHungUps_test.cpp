// kelvod with a virtual UPS whose firmware hangs: it answers its identity
// and descriptor but no report read.

#include "daemon/KelvodFixture.h"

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

}  // namespace
}  // namespace veltrix::kelvo::daemon
