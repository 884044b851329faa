/*
 * Tests PolkitAuthority against a fake polkit on a private bus. The tests cover allowed and
 * refused actions, kUnavailable when nobody owns polkit's name or there is no bus, a refusal when
 * polkit hangs past the timeout, and reconnection once a bus is replaced.
 */
#include "daemon/posix/PolkitAuthority.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "daemon/PushAuthorizer.h"
#include "daemon/testing/FakePolkit.h"

namespace veltrix::kelvo::daemon::posix {
namespace {

using Answer = PushAuthority::Answer;

// The subject is this test process; a start time that cannot be read becomes 0.
PushAuthority::Subject Me() {
  const auto pid = static_cast<std::uint32_t>(getpid());
  return {pid, PushAuthorizer::StartTime(pid).value_or(0), 4242};
}

TEST(PolkitAuthorityTest, AsksPolkitForEachAction) {
  FakePolkit polkit;
  ASSERT_EQ(polkit.Unavailable(), "");
  PolkitAuthority authority;
  // The template refuses everything until told otherwise.
  EXPECT_EQ(authority.Check(Me(), PushAuthorizer::kConfigure), Answer::kDenied);
  ASSERT_TRUE(polkit.SetAllowed({PushAuthorizer::kConfigure}));
  EXPECT_EQ(authority.Check(Me(), PushAuthorizer::kConfigure), Answer::kAllowed);
  // Allowing one action leaves every other action refused.
  EXPECT_EQ(authority.Check(Me(), PushAuthorizer::kAbortShutdown), Answer::kDenied);
}

TEST(PolkitAuthorityTest, NoPolkitOnTheBusOrNoBusIsUnavailable) {
  {
    FakePolkit bus_only(false);
    ASSERT_EQ(bus_only.Unavailable(), "");
    PolkitAuthority authority;
    EXPECT_EQ(authority.Check(Me(), PushAuthorizer::kConfigure), Answer::kUnavailable);
  }
  // The bus has gone too.
  PolkitAuthority authority;
  // The bus stopped at the end of the block above, so no connection can be made and the answer is
  // kUnavailable, not a refusal.
  EXPECT_EQ(authority.Check(Me(), PushAuthorizer::kConfigure), Answer::kUnavailable);
}

// Only nobody on polkit's name lets the caller fall back to its own rule; a
// polkit that is there but does not answer in time refuses.
TEST(PolkitAuthorityTest, APolkitThatDoesNotAnswerInTimeRefuses) {
  FakePolkit polkit;
  ASSERT_EQ(polkit.Unavailable(), "");
  ASSERT_TRUE(polkit.SetAllowed({PushAuthorizer::kConfigure}));
  ASSERT_TRUE(polkit.SetHanging(true));
  // A 300 ms timeout keeps the hang short while still running past it.
  PolkitAuthority authority(300);
  EXPECT_EQ(authority.Check(Me(), PushAuthorizer::kConfigure), Answer::kDenied);
  // Answering again, it is asked again.
  ASSERT_TRUE(polkit.SetHanging(false));
  // A refusal by timeout is not remembered: the next Check asks polkit afresh.
  EXPECT_EQ(authority.Check(Me(), PushAuthorizer::kConfigure), Answer::kAllowed);
}

TEST(PolkitAuthorityTest, ReconnectsWhenTheBusComesBack) {
  PolkitAuthority authority;
  {
    FakePolkit first;
    ASSERT_EQ(first.Unavailable(), "");
    ASSERT_TRUE(first.SetAllowed({PushAuthorizer::kConfigure}));
    EXPECT_EQ(authority.Check(Me(), PushAuthorizer::kConfigure), Answer::kAllowed);
  }
  // The old connection is found closed and a new one cannot be opened, so the answer is
  // kUnavailable.
  EXPECT_EQ(authority.Check(Me(), PushAuthorizer::kConfigure), Answer::kUnavailable);
  FakePolkit second;
  ASSERT_EQ(second.Unavailable(), "");
  ASSERT_TRUE(second.SetAllowed({PushAuthorizer::kAbortShutdown}));
  // The same authority reaches the new bus, and the grant it sees is the second fake's, not the
  // first's.
  EXPECT_EQ(authority.Check(Me(), PushAuthorizer::kAbortShutdown), Answer::kAllowed);
}

}  // namespace
}  // namespace veltrix::kelvo::daemon::posix
