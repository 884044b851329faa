#include "daemon/BackgroundService.h"

#include <gtest/gtest.h>

#include <thread>

#include "settings/testing/TestFolder.h"
#include "system/System.h"
#include "utility/posix/Message.h"

namespace veltrix::kelvo::daemon {
namespace {

using utility::posix::Message;

// True when the service's queue thread is still dispatching.
bool Dispatching(BackgroundService& service) {
  auto done = system::System::Instance().CreateSynchronize(true);
  service.Post([&] { done->Set(); });
  return done->Wait(2000) == system::Synchronize::kSignalled;
}

TEST(BackgroundServiceTest, OnlyAnEndingSessionStopsTheService) {
  TestFolder folder;
  BackgroundService service(std::vector<std::unique_ptr<utility::posix::NotificationSource>>{});
  ASSERT_TRUE(service.IsReady());
  std::thread queue([&] { service.Run(); });
  ASSERT_TRUE(Dispatching(service));  // start-up, which binds the notice, has run
  struct Case {
    long wparam, lparam;
  } ignored[] = {{0, 0}, {1, 0x80000000L}, {1, -1}};
  for (const auto& c : ignored) {
    EXPECT_EQ(service.Deliver(Message::kEndSession, c.wparam, c.lparam), 0);
    EXPECT_TRUE(Dispatching(service)) << c.wparam << "," << c.lparam;
  }
  EXPECT_EQ(service.Deliver(Message::kEndSession, 1, 0), 0);
  queue.join();  // Run returned: the service stopped
}

}  // namespace
}  // namespace veltrix::kelvo::daemon
