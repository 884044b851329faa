/*
 * Exercises the service's life cycle on its real event queue. At Run it reads device.xml and
 * shutdown.xml from the test folder, keeps the defaults when those files are missing, and only one
 * instance at a time reports ready. RecordingService intercepts client requests so a test can
 * check that each arrives with the sender's process id and on the thread that called Run. Tasks
 * posted from another thread must run on that thread in posting order, and destroying a started
 * service must disarm every timer it armed on the virtual clock.
 */
#include "daemon/Service.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "settings/testing/TestFolder.h"
#include "system/System.h"
#include "utility/IpcUser.h"
#include "utility/ProcessIdTarget.h"
#include "utility/VirtualTime.h"
#include "utility/posix/IpcImp.h"

namespace veltrix::kelvo::daemon {
namespace {

// Records what reaches the queue thread.
class RecordingService : public Service {
 public:
  // Records the sender's process id and the text, notes whether it ran on the thread stored in
  // queue_thread, and stops the queue so Run returns after one request.
  void ProcessRequest(const std::string& text, const utility::Target& target) override {
    requests.push_back({static_cast<const utility::ProcessIdTarget&>(target).GetProcessId(), text});
    on_queue_thread = std::this_thread::get_id() == queue_thread;
    Stop();
  }
  std::vector<std::pair<std::uint32_t, std::string>> requests;
  std::vector<int> numbers;
  std::thread::id queue_thread;
  bool on_queue_thread = false;
};

// A client-side user that ignores anything the service sends back.
class NullUser : public utility::IpcUser {
 public:
  void OnIpcReceive(const std::string&, const utility::Target&) override {}
};

TEST(ServiceTest, ReadsItsSettingsFilesAtStartAndStopsOnRequest) {
  TestFolder folder;
  folder.Write("device.xml", "<device><polling_rate>2500</polling_rate><allowed_port>ttyS1 x</allowed_port></device>");
  folder.Write("shutdown.xml", "<shutdown><hibernate><suppress>yes</suppress></hibernate></shutdown>");
  RecordingService service;
  ASSERT_TRUE(service.IsReady());
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    service.Stop();
  });
  service.Run();
  stopper.join();
  EXPECT_EQ(service.GetDeviceSettings().polling_rate, 2500);
  // The allowed port keeps only "ttyS1", the text before the space.
  EXPECT_EQ(service.GetDeviceSettings().allowed_port, "ttyS1");
  EXPECT_TRUE(service.GetShutdownSettings().hibernate_suppress);
}

TEST(ServiceTest, MissingSettingsFilesLeaveTheDefaults) {
  TestFolder folder;
  RecordingService service;
  service.Stop();
  service.Run();
  EXPECT_EQ(service.GetDeviceSettings().polling_rate, 1000);
  // The defaults are 1000 ms for polling and retry, and 60 seconds before a lost UPS starts the
  // procedure.
  EXPECT_EQ(service.GetDeviceSettings().retry_rate, 1000);
  EXPECT_EQ(service.GetShutdownSettings().communicate_lost_sustained, 60);
}

TEST(ServiceTest, ASecondServiceIsNotReady) {
  TestFolder folder;
  RecordingService first;
  RecordingService second;
  EXPECT_TRUE(first.IsReady());
  // The second instance is refused while the first one exists.
  EXPECT_FALSE(second.IsReady());
}

TEST(ServiceTest, ClientRequestsAreProcessedOnTheQueueThread) {
  TestFolder folder;
  RecordingService service;
  NullUser user;
  utility::posix::IpcImp client(&user, false);
  // Run is called on this thread, so this thread becomes the queue thread.
  service.queue_thread = std::this_thread::get_id();
  ASSERT_TRUE(client.SendToPeer("<poll><current_status/></poll>"));
  service.Run();  // the request handler stops the queue
  ASSERT_EQ(service.requests.size(), 1u);
  EXPECT_EQ(service.requests[0].first, static_cast<std::uint32_t>(getpid()));
  EXPECT_EQ(service.requests[0].second, "<poll><current_status/></poll>");
  EXPECT_TRUE(service.on_queue_thread);
}

TEST(ServiceTest, TasksPostedFromAnotherThreadRunOnTheQueueThreadInOrder) {
  TestFolder folder;
  RecordingService service;
  service.queue_thread = std::this_thread::get_id();
  auto done = system::System::Instance().CreateSynchronize(true);
  std::vector<int> numbers;
  bool all_on_queue_thread = true;
  std::thread poster([&] {
    auto note = [&](int number) {
      return [&, number] {
        numbers.push_back(number);
        all_on_queue_thread = all_on_queue_thread && std::this_thread::get_id() == service.queue_thread;
      };
    };
    service.Post(note(4));
    service.Post(note(9));
    service.Post([&, last = note(6)] {
      last();
      done->Set();
    });
    // Released only after the queue thread did the work.
    EXPECT_EQ(done->Wait(5000), system::Synchronize::kSignalled);
    service.Stop();
  });
  service.Run();
  poster.join();
  // The order 4, 9, 6 matches the posting order.
  EXPECT_EQ(numbers, (std::vector<int>{4, 9, 6}));
  EXPECT_TRUE(all_on_queue_thread);
}

TEST(ServiceTest, DestructionKillsEveryArmedTimer) {
  TestFolder folder;
  utility::VirtualTime time;
  // Taken before the service exists, this is the clock's next due time with no service timer
  // armed.
  auto keep_alive_only = time.GetTimer().NextDue();
  {
    RecordingService service;
    service.Start();  // arms the reconnect grace
    EXPECT_TRUE(service.GetTimers().reconnect_grace.IsRunning());
    EXPECT_EQ(*time.GetTimer().NextDue(), time.Now() + Service::kReconnectGraceMilliseconds);
    // The start-up arms the midnight maintenance (and a search that found
    // nothing, on its own thread, may end the grace and arm its retry).
    service.GetEventQueue().DispatchPending();
    EXPECT_TRUE(service.GetTimers().midnight.IsRunning());
  }
  // Once the service is destroyed, the clock's next due time is back to what it was before the
  // service existed.
  EXPECT_EQ(time.GetTimer().NextDue(), keep_alive_only);
}

}  // namespace
}  // namespace veltrix::kelvo::daemon
