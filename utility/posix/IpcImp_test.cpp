#include "utility/posix/IpcImp.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "system/System.h"
#include "utility/IpcNames.h"
#include "utility/ProcessIdTarget.h"

namespace veltrix::utility::posix {
namespace {

// Collects what arrives; optionally answers every message with "echo:" + text.
class Collector : public IpcUser {
 public:
  Collector() : arrived_(system::System::Instance().CreateSynchronize(true)) {}
  void OnIpcReceive(const std::string& text, const Target& target) override {
    auto id = static_cast<const ProcessIdTarget&>(target).GetProcessId();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      messages_.push_back({id, text});
    }
    if (Ipc* ipc = echo.load()) ipc->Send("echo:" + text, target);
    arrived_->Set();
  }
  // Waits for the n-th message (1-based).
  bool WaitFor(std::size_t n, int ms = 5000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (messages_.size() >= n) return true;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      arrived_->Wait(static_cast<int>(left.count()));
    }
  }
  std::vector<std::pair<std::uint32_t, std::string>> Messages() {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
  }
  std::atomic<Ipc*> echo{nullptr};

 private:
  std::unique_ptr<system::Synchronize> arrived_;
  std::mutex mutex_;
  std::vector<std::pair<std::uint32_t, std::string>> messages_;
};

// Every test gets a namespace of its own, so tests never meet a real service.
class IpcImpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int counter = 0;
    name_space_ = "ipc-test-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
    setenv("AMBERVALE_IPC_NAMESPACE", name_space_.c_str(), 1);
  }
  void TearDown() override { unsetenv("AMBERVALE_IPC_NAMESPACE"); }

  // Sends a raw datagram to the service name from an unbound socket.
  static bool SendRaw(const std::string& bytes) {
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int size = 1 << 16;
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string name = IpcNames::Server();
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    bool ok = sendto(fd, bytes.data(), bytes.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&address), length) ==
              static_cast<ssize_t>(bytes.size());
    close(fd);
    return ok;
  }

  std::string name_space_;
};

TEST(IpcNamesTest, ClientNameIsTheProcessIdInLowerCaseHex) {
  unsetenv("AMBERVALE_IPC_NAMESPACE");
  EXPECT_EQ(IpcNames::Server(), "Ambervalepe/server/0");
  EXPECT_EQ(IpcNames::Client(4660), "Ambervalepe/client/1234");
  EXPECT_EQ(IpcNames::Client(0xABCDEF), "Ambervalepe/client/abcdef");
  setenv("AMBERVALE_IPC_NAMESPACE", "elsewhere", 1);
  EXPECT_EQ(IpcNames::Server(), "elsewhere/server/0");
  unsetenv("AMBERVALE_IPC_NAMESPACE");
}

TEST(IpcImpParseTest, SplitsPrefixAndText) {
  struct Case {
    const char* datagram;
    bool accepted;
    std::uint32_t id;
    const char* text;
  } cases[] = {
      {"12:", true, 12, ""},
      {"4660:<poll><current_status/></poll>", true, 4660, "<poll><current_status/></poll>"},
      {"7:a:b", true, 7, "a:b"},
      {"0:text", false, 0, ""},
      {"no colon", false, 0, ""},
      {":text", false, 0, ""},
      {"12abc:text", false, 0, ""},
      {"99999999999:x", false, 0, ""},
  };
  for (const auto& c : cases) {
    auto parsed = IpcImp::Parse(c.datagram);
    ASSERT_EQ(parsed.has_value(), c.accepted) << c.datagram;
    if (c.accepted) {
      EXPECT_EQ(parsed->first, c.id);
      EXPECT_EQ(parsed->second, c.text);
    }
  }
}

TEST_F(IpcImpTest, RequestAndReplyTravelWithTheClientsId) {
  Collector service_user, client_user;
  IpcImp service(&service_user, true);
  service_user.echo = &service;
  IpcImp client(&client_user, false);
  ASSERT_TRUE(service.IsReady());
  ASSERT_TRUE(client.IsReady());
  ASSERT_TRUE(client.SendToPeer("<poll><shutdown/></poll>"));
  ASSERT_TRUE(service_user.WaitFor(1));
  ASSERT_TRUE(client_user.WaitFor(1));
  const auto me = static_cast<std::uint32_t>(getpid());
  EXPECT_EQ(service_user.Messages()[0], std::make_pair(me, std::string("<poll><shutdown/></poll>")));
  EXPECT_EQ(client_user.Messages()[0], std::make_pair(me, std::string("echo:<poll><shutdown/></poll>")));
}

TEST_F(IpcImpTest, ASecondServiceFailsAtOnce) {
  Collector a, b;
  IpcImp first(&a, true);
  ASSERT_TRUE(first.IsReady());
  EXPECT_TRUE(IpcImp::IsBound(IpcNames::Server()));
  auto start = std::chrono::steady_clock::now();
  IpcImp second(&b, true);
  EXPECT_FALSE(second.IsReady());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST_F(IpcImpTest, NothingIsBoundWithoutAService) { EXPECT_FALSE(IpcImp::IsBound(IpcNames::Server())); }

TEST_F(IpcImpTest, DropsForgedOversizedAndMalformedMessagesAndKeepsRunning) {
  Collector user;
  IpcImp service(&user, true);
  ASSERT_TRUE(service.IsReady());
  const std::string me = std::to_string(getpid());
  ASSERT_TRUE(SendRaw("1:claims to be init"));
  ASSERT_TRUE(SendRaw(me + ":" + std::string(5000, 'x')));
  ASSERT_TRUE(SendRaw("0:zero"));
  ASSERT_TRUE(SendRaw("no colon at all"));
  ASSERT_TRUE(SendRaw(me + ":" + std::string(4095 - me.size() - 1, 'y')));  // exactly the limit
  ASSERT_TRUE(SendRaw(me + ":last"));
  ASSERT_TRUE(user.WaitFor(2));
  auto messages = user.Messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].second.size(), 4095 - me.size() - 1);
  EXPECT_EQ(messages[1].second, "last");
}

TEST_F(IpcImpTest, SendsFailAtOnceWithoutAPeerOrWhenTooLong) {
  Collector user;
  IpcImp service(&user, true);
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(service.Send("anyone there?", ProcessIdTarget(0x7FFFFFF0u)));
  IpcImp client(&user, false);
  EXPECT_FALSE(client.SendToPeer(std::string(4095, 'z')));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST_F(IpcImpTest, AFullPeerQueueFailsInsteadOfBlocking) {
  // A client socket that nobody reads.
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string name = IpcNames::Client(0x7FFFFFF1u);
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address),
                 static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size())),
            0);
  Collector user;
  IpcImp service(&user, true);
  auto start = std::chrono::steady_clock::now();
  int failed = 0;
  for (int i = 0; i < 2000; ++i) failed += service.Send("reply", ProcessIdTarget(0x7FFFFFF1u)) ? 0 : 1;
  EXPECT_GT(failed, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  close(fd);
}

TEST_F(IpcImpTest, ClientInAnotherProcessGetsItsReplies) {
  Collector user;
  IpcImp service(&user, true);
  user.echo = &service;
  ASSERT_TRUE(service.IsReady());
  auto peer = system::System::Instance().CreateProcess();
  ASSERT_TRUE(peer->Start(IPC_TEST_PEER, "\"<poll><current_status/></poll>\" second third", "", 0));
  ASSERT_TRUE(peer->Wait(20000));
  EXPECT_EQ(peer->GetExitCode(), 0);
  auto messages = user.Messages();
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0].first, static_cast<std::uint32_t>(peer->GetProcessId()));
  EXPECT_EQ(messages[0].second, "<poll><current_status/></poll>");
}

TEST_F(IpcImpTest, ACallerTakesMessagesOnItsOwnThreadAndRepliesMayBeLong) {
  Collector service_user, client_user;
  IpcImp service(&service_user, true, IpcImp::Receiving::kCaller);
  IpcImp client(&client_user, false, IpcImp::Receiving::kCaller);
  ASSERT_TRUE(service.IsReady());
  ASSERT_GE(service.GetDescriptor(), 0);
  EXPECT_FALSE(service.ReceiveOne());  // nothing waits, and it does not block
  ASSERT_TRUE(client.SendToPeer("<poll><current_status/></poll>"));
  pollfd fd{service.GetDescriptor(), POLLIN, 0};
  ASSERT_EQ(poll(&fd, 1, 5000), 1);
  EXPECT_TRUE(service.ReceiveOne());
  ASSERT_EQ(service_user.Messages().size(), 1u);  // delivered on this thread, before ReceiveOne returned
  EXPECT_EQ(service_user.Messages()[0].second, "<poll><current_status/></poll>");

  // A reply may fill a whole reply message; one byte more is refused.
  const ProcessIdTarget me(static_cast<std::uint32_t>(getpid()));
  const std::size_t prefix = std::to_string(getpid()).size() + 1;
  const std::string longest(Ipc::kMaxReply - prefix, 'r');
  ASSERT_TRUE(service.Send(longest, me));
  EXPECT_FALSE(service.Send(longest + "r", me));
  pollfd client_fd{client.GetDescriptor(), POLLIN, 0};
  ASSERT_EQ(poll(&client_fd, 1, 5000), 1);
  EXPECT_TRUE(client.ReceiveOne());
  ASSERT_EQ(client_user.Messages().size(), 1u);
  EXPECT_EQ(client_user.Messages()[0].second, longest);
  // Requests stay within the request limit.
  EXPECT_FALSE(client.SendToPeer(std::string(Ipc::kMaxMessage, 'q')));
}

}  // namespace
}  // namespace veltrix::utility::posix
