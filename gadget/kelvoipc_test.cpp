// The library through its C interface, against a stand-in for the service:
// replies, the "service not ready" document, late replies, the one client
// that every object of a process shares, and the administrator's quit flag.

#include "gadget/kelvoipc.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "gadget/testing/FakeService.h"

namespace veltrix::gadget {
namespace {

using testing::FakeService;

constexpr char kNotReady[] = "<poll><service_not_ready>yes</service_not_ready></poll>";

// The reply as a string, released.
std::string Ask(kelvoipc_gadget* gadget, const std::string& xml) {
  char* reply = kelvoipc_gadget_request(gadget, xml.c_str());
  EXPECT_NE(reply, nullptr);
  std::string text = reply != nullptr ? reply : "";
  kelvoipc_free(reply);
  return text;
}

class KelvoipcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kelvoipc-test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    chmod(folder_.c_str(), 0755);
    setenv("AMBERVALE_IPC_DIR", folder_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("AMBERVALE_IPC_DIR");
    std::system(("rm -rf '" + folder_ + "'").c_str());
  }
  std::string folder_;
};

TEST_F(KelvoipcTest, AStoppedServiceGivesTheNotReadyDocument) {
  kelvoipc_gadget* gadget = kelvoipc_gadget_new();
  ASSERT_NE(gadget, nullptr);
  EXPECT_EQ(Ask(gadget, "<poll><current_status/></poll>"), kNotReady);
  EXPECT_EQ(Ask(gadget, "<poll><specification/></poll>"), kNotReady);
  kelvoipc_gadget_free(gadget);
}

TEST_F(KelvoipcTest, TheServicesReplyIsReturned) {
  FakeService service(folder_);
  ASSERT_TRUE(service.IsReady());
  kelvoipc_gadget* gadget = kelvoipc_gadget_new();
  std::thread answer([&] {
    auto request = service.Take(5000);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->text, "<poll><current_status/></poll>");
    EXPECT_EQ(request->pid, static_cast<std::uint32_t>(getpid()));
    service.Reply(*request, "<poll><current_status><comm_lost>no</comm_lost></current_status></poll>");
  });
  EXPECT_EQ(Ask(gadget, "<poll><current_status/></poll>"),
            "<poll><current_status><comm_lost>no</comm_lost></current_status></poll>");
  answer.join();
  kelvoipc_gadget_free(gadget);
}

TEST_F(KelvoipcTest, ALateReplyIsReturnedByTheNextRequest) {
  FakeService service(folder_);
  kelvoipc_gadget* gadget = kelvoipc_gadget_new();
  // No reply within the wait, and none before: the held text is empty.
  EXPECT_EQ(Ask(gadget, "<poll><first/></poll>"), "");
  auto first = service.Take(1000);
  ASSERT_TRUE(first);
  ASSERT_TRUE(service.Reply(*first, "<poll><late/></poll>"));
  // The second request's own reply comes soon after it: the request returns
  // the late reply to the first at once instead of waiting for its own.
  std::thread answer([&] {
    auto second = service.Take(5000);
    ASSERT_TRUE(second);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    service.Reply(*second, "<poll><second/></poll>");
  });
  EXPECT_EQ(Ask(gadget, "<poll><second/></poll>"), "<poll><late/></poll>");
  answer.join();
  // ... and that reply, late in turn, is what the next request returns.
  EXPECT_EQ(Ask(gadget, "<poll><third/></poll>"), "<poll><second/></poll>");
  kelvoipc_gadget_free(gadget);
}

TEST_F(KelvoipcTest, ObjectsOfOneProcessShareOneClient) {
  FakeService service(folder_);
  kelvoipc_gadget* first = kelvoipc_gadget_new();
  kelvoipc_gadget* second = kelvoipc_gadget_new();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  std::vector<std::string> addresses;
  std::thread answer([&] {
    for (int i = 0; i < 3; ++i) {
      auto request = service.Take(5000);
      ASSERT_TRUE(request);
      addresses.push_back(request->address);
      service.Reply(*request, "<poll><n>" + std::to_string(i) + "</n></poll>");
    }
  });
  EXPECT_EQ(Ask(first, "<poll/>"), "<poll><n>0</n></poll>");
  EXPECT_EQ(Ask(second, "<poll/>"), "<poll><n>1</n></poll>");
  // The first object goes; the second goes on through the same client.
  kelvoipc_gadget_free(first);
  EXPECT_EQ(Ask(second, "<poll/>"), "<poll><n>2</n></poll>");
  answer.join();
  ASSERT_EQ(addresses.size(), 3u);
  EXPECT_EQ(addresses[0], addresses[1]);
  EXPECT_EQ(addresses[1], addresses[2]);
  kelvoipc_gadget_free(second);
}

TEST_F(KelvoipcTest, RequestsFromSeveralThreadsEachGetAReply) {
  FakeService service(folder_);
  std::atomic<bool> done{false};
  std::thread answer([&] {
    while (!done) {
      if (auto request = service.Take(50)) service.Reply(*request, "<poll>" + request->text + "</poll>");
    }
  });
  kelvoipc_gadget* gadget = kelvoipc_gadget_new();
  std::vector<std::thread> askers;
  std::atomic<int> answered{0};
  for (int t = 0; t < 4; ++t) {
    askers.emplace_back([&, t] {
      kelvoipc_gadget* own = t % 2 == 0 ? gadget : kelvoipc_gadget_new();
      for (int i = 0; i < 10; ++i) {
        const std::string text = "<r>" + std::to_string(t) + "." + std::to_string(i) + "</r>";
        if (Ask(own, text) == "<poll>" + text + "</poll>") ++answered;
      }
      if (own != gadget) kelvoipc_gadget_free(own);
    });
  }
  for (auto& asker : askers) asker.join();
  done = true;
  answer.join();
  kelvoipc_gadget_free(gadget);
  // One request at a time per process: every reply belongs to its request.
  EXPECT_EQ(answered.load(), 40);
}

TEST_F(KelvoipcTest, TheQuitFlagIsSeenByEveryObject) {
  kelvoipc_gadget* first = kelvoipc_gadget_new();
  kelvoipc_gadget* second = kelvoipc_gadget_new();
  EXPECT_EQ(kelvoipc_gadget_should_close(first), 0);
  EXPECT_EQ(kelvoipc_gadget_should_close(second), 0);
  std::ofstream(folder_ + "/gadget.quit").put('\n');
  EXPECT_EQ(kelvoipc_gadget_should_close(first), 1);
  EXPECT_EQ(kelvoipc_gadget_should_close(second), 1);
  EXPECT_EQ(kelvoipc_gadget_should_close(first), 1);
  kelvoipc_gadget_free(first);
  kelvoipc_gadget_free(second);
}

// Only the administrator raises the flag: a file that another user could
// have placed, or a link, does not count.
TEST_F(KelvoipcTest, AFlagThatAnyoneCouldHavePlacedDoesNotCount) {
  ASSERT_EQ(geteuid(), 0u) << "the owner cases need root to give files away";
  const std::string flag = folder_ + "/gadget.quit";
  struct Case {
    const char* what;
    std::function<void()> make;
  };
  const std::vector<Case> cases = {
      {"owned by another user", [&] { std::ofstream(flag).put('\n'); ASSERT_EQ(chown(flag.c_str(), 4321, 4321), 0); }},
      {"in a folder others may write",
       [&] { std::ofstream(flag).put('\n'); chmod(folder_.c_str(), 01777); }},
      {"a symbolic link", [&] { std::ofstream(folder_ + "/target").put('\n'); symlink((folder_ + "/target").c_str(), flag.c_str()); }},
      {"a folder", [&] { mkdir(flag.c_str(), 0755); }},
  };
  kelvoipc_gadget* gadget = kelvoipc_gadget_new();
  for (const Case& c : cases) {
    c.make();
    EXPECT_EQ(kelvoipc_gadget_should_close(gadget), 0) << c.what;
    std::system(("rm -rf '" + flag + "' '" + folder_ + "/target'").c_str());
    chmod(folder_.c_str(), 0755);
  }
  kelvoipc_gadget_free(gadget);
}

TEST(Kelvoipc, MissingArgumentsAreRefused) {
  EXPECT_EQ(kelvoipc_gadget_request(nullptr, "<poll/>"), nullptr);
  kelvoipc_gadget* gadget = kelvoipc_gadget_new();
  EXPECT_EQ(kelvoipc_gadget_request(gadget, nullptr), nullptr);
  EXPECT_EQ(kelvoipc_gadget_should_close(nullptr), 0);
  kelvoipc_gadget_free(gadget);
  kelvoipc_gadget_free(nullptr);
  kelvoipc_free(nullptr);
}

}  // namespace
}  // namespace veltrix::gadget
