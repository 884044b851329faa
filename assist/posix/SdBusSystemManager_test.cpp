/*
 * Tests SdBusSystemManager against FakeSystemd on a private system bus. The first test runs a
 * whole enable, start, stop, disable cycle, then starts again. The second checks that refused
 * calls fail and report their method and unit. The third checks that a manager without a bus fails
 * every call.
 */
#include "assist/posix/SdBusSystemManager.h"

#include <gtest/gtest.h>

#include "assist/testing/FakeSystemd.h"
#include "system/testing/PrivateSystemBus.h"

namespace veltrix::kelvo::assist::posix {
namespace {

class SdBusSystemManagerTest : public ::testing::Test {
 protected:
  // Every test stops here when the fake could not start.
  void SetUp() override { ASSERT_EQ(systemd_.Problem(), ""); }
  testing::FakeSystemd systemd_;
};

TEST_F(SdBusSystemManagerTest, EnablesStartsStopsAndDisablesTheUnit) {
  // 20 seconds leaves the fake's jobs ample time to finish.
  SdBusSystemManager manager(20000);
  ASSERT_TRUE(manager.IsConnected()) << manager.Problem();
  EXPECT_TRUE(manager.Enable("kelvod.service")) << manager.Problem();
  EXPECT_EQ(systemd_.Calls("EnableUnitFiles"), 1u);
  EXPECT_EQ(systemd_.Calls("Reload"), 1u);
  EXPECT_TRUE(manager.Start("kelvod.service")) << manager.Problem();
  // The fake's state already being active shows that Start waited for the job's removal.
  EXPECT_EQ(systemd_.ActiveState(), "active");
  EXPECT_TRUE(manager.Stop("kelvod.service")) << manager.Problem();
  EXPECT_EQ(systemd_.ActiveState(), "inactive");
  EXPECT_TRUE(manager.Disable("kelvod.service")) << manager.Problem();
  EXPECT_EQ(systemd_.Calls("DisableUnitFiles"), 1u);
  EXPECT_EQ(systemd_.Calls("Reload"), 2u);
  // A second start waits for its own job, not for the earlier ones.
  EXPECT_TRUE(manager.Start("kelvod.service")) << manager.Problem();
  EXPECT_EQ(systemd_.Calls("StartUnit"), 2u);
}

TEST_F(SdBusSystemManagerTest, RefusalsAreFailures) {
  SdBusSystemManager manager(20000);
  EXPECT_FALSE(manager.Enable("other.service"));
  EXPECT_NE(manager.Problem().find("EnableUnitFiles other.service"), std::string::npos) << manager.Problem();
  // A refused Enable must not reach Reload.
  EXPECT_EQ(systemd_.Calls("Reload"), 0u);
  EXPECT_FALSE(manager.Start("unknown.service"));
  EXPECT_FALSE(manager.Disable("other.service"));
}

TEST(SdBusSystemManagerNoBusTest, WithoutABusEveryCallFails) {
  system::posix::PrivateSystemBus bus("assist-nobus");
  // The bus address still names the socket, so the manager's connection fails.
  bus.Stop();  // the variable now names a removed socket
  SdBusSystemManager manager(1000);
  EXPECT_FALSE(manager.IsConnected());
  EXPECT_FALSE(manager.Enable("kelvod.service"));
  EXPECT_FALSE(manager.Start("kelvod.service"));
}

}  // namespace
}  // namespace veltrix::kelvo::assist::posix
