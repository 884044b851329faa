/*
 * Runs LogindPowerManagement against a FakeLogind on a private bus. The tests cover how each
 * CanHibernate answer maps to support and permission, that actions reach logind with interactive
 * false, and that refusals answer false while the connection survives. They also cover a missing
 * bus and reconnection after the bus is replaced. The fixture holds DBUS_SYSTEM_BUS_ADDRESS in a
 * ScopedEnvironmentVariable, because each FakeLogind overwrites it.
 */
#include "system/posix/LogindPowerManagement.h"

#include <gtest/gtest.h>

#include <string>

#include "system/testing/FakeLogind.h"
#include "system/testing/ScopedEnvironmentVariable.h"

namespace veltrix::system::posix {
namespace {

// Skips without the tools; fails outright when the "system bus" is not the
// fake's private one, so that nothing ever reaches the machine's own.
#define REQUIRE_PRIVATE_LOGIND(fake)                                         \
  do {                                                                       \
    if (!(fake).Unavailable().empty()) GTEST_SKIP() << (fake).Unavailable(); \
    ASSERT_TRUE((fake).IsSystemBus());                                       \
  } while (0)

class LogindPowerManagementTest : public ::testing::Test {
 protected:
  // Keeps the variable that every fake points elsewhere.
  ScopedEnvironmentVariable bus_{"DBUS_SYSTEM_BUS_ADDRESS"};
};

TEST_F(LogindPowerManagementTest, CanHibernateDecidesSupportAndPermission) {
  struct Case {
    const char* answer;
    bool supported, allowed;
  } cases[] = {
      {"yes", true, true}, {"no", true, false}, {"challenge", true, false}, {"na", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    // Builds the mock's parameters, e.g. {"CanHibernate": "challenge"}.
    FakeLogind fake(std::string(R"({"CanHibernate": ")") + c.answer + "\"}");
    REQUIRE_PRIVATE_LOGIND(fake);
    LogindPowerManagement power;
    EXPECT_EQ(power.IsHibernationSupported(), c.supported);
    EXPECT_EQ(power.IsHibernationAllowed(), c.allowed);
  }
}

TEST_F(LogindPowerManagementTest, ActionsAskLogindWithoutInteraction) {
  FakeLogind fake;
  REQUIRE_PRIVATE_LOGIND(fake);
  LogindPowerManagement power;
  EXPECT_TRUE(power.Hibernate());
  EXPECT_TRUE(power.PowerOff());
  EXPECT_FALSE(power.ReserveHibernationFile(true));
  auto calls = fake.Calls();
  // The mock's log line for a call ends with its arguments, so " Hibernate False" shows that
  // interactive was sent as false.
  EXPECT_NE(calls.find(" Hibernate False\n"), std::string::npos) << calls;
  EXPECT_NE(calls.find(" PowerOff False\n"), std::string::npos) << calls;
  // No call anywhere received true.
  EXPECT_EQ(calls.find("True"), std::string::npos) << calls;
}

TEST_F(LogindPowerManagementTest, ARefusalAnswersFalse) {
  FakeLogind fake;
  REQUIRE_PRIVATE_LOGIND(fake);
  // The signatures match the real methods: Hibernate takes one boolean, CanHibernate takes
  // nothing.
  ASSERT_TRUE(fake.MakeMethodFail("Hibernate", "b"));
  ASSERT_TRUE(fake.MakeMethodFail("CanHibernate", ""));
  LogindPowerManagement power;
  EXPECT_FALSE(power.Hibernate());
  EXPECT_FALSE(power.IsHibernationSupported());
  EXPECT_FALSE(power.IsHibernationAllowed());
  EXPECT_TRUE(power.PowerOff());  // the connection survives a refusal
}

TEST_F(LogindPowerManagementTest, WithoutABusEveryQueryAnswersFalse) {
  // Points the system bus at a socket that does not exist, so Bus() fails and no fake is needed.
  bus_.Set("unix:path=/nonexistent/ambervale-test-bus");
  LogindPowerManagement power;
  EXPECT_FALSE(power.IsHibernationSupported());
  EXPECT_FALSE(power.IsHibernationAllowed());
  EXPECT_FALSE(power.ReserveHibernationFile(false));
}

TEST_F(LogindPowerManagementTest, ABrokenConnectionIsOpenedAgain) {
  // power outlives the first fake, so its connection belongs to a bus that is already stopped when
  // the second fake starts.
  LogindPowerManagement power;
  {
    FakeLogind first(R"({"CanHibernate": "no"})");
    REQUIRE_PRIVATE_LOGIND(first);
    // "no" counts as supported but not allowed.
    EXPECT_TRUE(power.IsHibernationSupported());
    EXPECT_FALSE(power.IsHibernationAllowed());
  }
  FakeLogind second;
  REQUIRE_PRIVATE_LOGIND(second);
  // Passes only if the broken connection was dropped and a new one was opened to the address the
  // second fake put in the environment.
  EXPECT_TRUE(power.IsHibernationAllowed());
}

}  // namespace
}  // namespace veltrix::system::posix
