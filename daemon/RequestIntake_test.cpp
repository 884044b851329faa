#include "daemon/RequestIntake.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "utility/ClientTarget.h"
#include "utility/ProcessIdTarget.h"

namespace veltrix::kelvo::daemon {
namespace {

constexpr std::uint32_t kOwnUid = 0;

RequestIntake Intake() {
  return RequestIntake(kOwnUid, [](std::uint32_t uid) { return uid == 0; });
}

utility::ClientTarget From(std::uint32_t uid) { return utility::ClientTarget(uid + 100000, uid, std::string("\0a", 2)); }

std::vector<std::string> TakeAll(RequestIntake& intake) {
  std::vector<std::string> order;
  std::string text;
  std::unique_ptr<utility::Target> target;
  while (intake.Take(text, target)) order.push_back(text);
  return order;
}

TEST(RequestIntakeTest, UsersAreServedInTurnAndRootFirst) {
  RequestIntake intake = Intake();
  // A flooding user's requests came first, then one each of two others.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(intake.Add("flood" + std::to_string(i), From(1000)));
  ASSERT_TRUE(intake.Add("user", From(1001)));
  ASSERT_TRUE(intake.Add("root", From(0)));
  // Made inside the process: counts as the service's own user (root here).
  ASSERT_TRUE(intake.Add("inside", utility::ProcessIdTarget(7)));
  ASSERT_TRUE(intake.Add("user2", From(1001)));
  EXPECT_EQ(intake.Size(), 9u);
  EXPECT_EQ(TakeAll(intake), (std::vector<std::string>{"root", "inside", "flood0", "user", "flood1", "user2", "flood2",
                                                       "flood3", "flood4"}));
  EXPECT_TRUE(intake.Empty());
}

TEST(RequestIntakeTest, EachUserHoldsABoundedShareAndRootIsAlwaysLetIn) {
  RequestIntake intake = Intake();
  for (int i = 0; i < 100; ++i) intake.Add("flood", From(1000));
  EXPECT_EQ(intake.Size(), RequestIntake::kMaxPerUser);
  EXPECT_EQ(intake.GetDropCount(), 100 - RequestIntake::kMaxPerUser);
  // Another user still has its own share.
  EXPECT_TRUE(intake.Add("other", From(1001)));
  // As many users as may wait...
  for (std::uint32_t uid = 2000; intake.Size() < RequestIntake::kMaxPerUser + RequestIntake::kMaxUsers - 1; ++uid) {
    ASSERT_TRUE(intake.Add("many", From(uid)));
  }
  EXPECT_FALSE(intake.Add("one too many", From(9999)));
  EXPECT_TRUE(intake.Add("root", From(0)));
  // ...and root is served first all the same.
  std::string text;
  std::unique_ptr<utility::Target> target;
  ASSERT_TRUE(intake.Take(text, target));
  EXPECT_EQ(text, "root");
  EXPECT_EQ(static_cast<const utility::ClientTarget&>(*target).GetUserId(), 0u);
}

}  // namespace
}  // namespace veltrix::kelvo::daemon
