// kelvod answering a real client over the local sockets while the virtual
// UPS goes through an outage.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "daemon/TestFolder.h"
#include "system/System.h"
#include "utility/IpcUser.h"
#include "utility/posix/IpcImp.h"

namespace veltrix::kelvo::daemon {
namespace {

// A client that keeps the last reply it got. Any thread.
class Client : public utility::IpcUser {
 public:
  Client() : ipc_(this, false) {}
  void OnIpcReceive(const std::string& text, const utility::Target&) override {
    std::lock_guard<std::mutex> lock(mutex_);
    replies_.push_back(text);
    changed_.notify_all();
  }
  // Sends `request` until a reply comes (the service may still be starting);
  // empty when none came.
  std::string Ask(const std::string& request) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      if (ipc_.SendToPeer(request)) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (changed_.wait_for(lock, std::chrono::milliseconds(200), [&] { return !replies_.empty(); })) {
          std::string reply = replies_.front();
          replies_.clear();
          return reply;
        }
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    }
    return "";
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> replies_;
  utility::posix::IpcImp ipc_;
};

class KelvodRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    devices_ = folder_.Path("devices");
    control_ = folder_.Path("control");
    setenv("AMBERVALE_VIRTUAL_DEVICES", devices_.c_str(), 1);
    simulator_ = system::System::Instance().CreateProcess();
    ASSERT_TRUE(simulator_->Start(UPSSIM_PATH, "--dir " + devices_ + " --control " + control_ + " --quiet", "",
                                  system::Process::kDetached));
    ASSERT_TRUE(WaitUntil([&] { return access(control_.c_str(), F_OK) == 0; }));
  }
  void TearDown() override {
    if (daemon_) {
      kill(daemon_->GetProcessId(), SIGTERM);
      daemon_->Wait(10000);
    }
    if (simulator_) simulator_->Terminate();
    unsetenv("AMBERVALE_VIRTUAL_DEVICES");
  }
  void StartDaemon() {
    daemon_ = system::System::Instance().CreateProcess();
    std::string command = std::string("exec ") + KELVOD_PATH + " -v 2>>" + folder_.Path("trace.txt");
    ASSERT_TRUE(daemon_->Start("/bin/sh", "-c \"" + command + "\"", "", system::Process::kDetached));
  }
  static bool WaitUntil(const std::function<bool()>& condition, int ms = 10000) {
    for (int waited = 0; waited < ms; waited += 10) {
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
  }
  bool Control(const std::string& command) const {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, control_.c_str(), sizeof(address.sun_path) - 1);
    std::string reply;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      std::string line = command + "\n";
      if (write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size())) {
        char buffer[1024];
        while (reply.find("ok\n") == std::string::npos && reply.find("error") == std::string::npos) {
          ssize_t n = read(fd, buffer, sizeof buffer);
          if (n <= 0) break;
          reply.append(buffer, static_cast<std::size_t>(n));
        }
      }
    }
    close(fd);
    return reply.rfind("ok", 0) == 0;
  }

  TestFolder folder_;
  std::string devices_, control_;
  std::unique_ptr<system::Process> simulator_, daemon_;
};

TEST_F(KelvodRequestTest, AClientReadsTheStatusAndTheShutdownCountdownDuringAnOutage) {
  folder_.Write("configuration.xml",
                "<configuration><runtime><type>preserve</type><preserve>2</preserve></runtime></configuration>");
  folder_.Write("shutdown.xml",
                "<shutdown><power_outage><warning_sustained>60</warning_sustained></power_outage>"
                "<external_command><enable>no</enable></external_command></shutdown>");
  StartDaemon();
  Client client;
  const std::string request = "<poll><current_status/><shutdown/></poll>";
  // Connected and on the mains.
  std::string reply;
  ASSERT_TRUE(WaitUntil([&] {
    reply = client.Ask(request);
    return reply.find("<comm_lost>no</comm_lost>") != std::string::npos;
  })) << reply;
  EXPECT_EQ(reply.rfind("<poll><current_status><comm_lost>no</comm_lost>", 0), 0u) << reply;
  EXPECT_NE(reply.find("<power_supplied>utility</power_supplied>"), std::string::npos) << reply;
  EXPECT_NE(reply.find("</current_status><shutdown><state>none</state></shutdown></poll>"), std::string::npos)
      << reply;

  ASSERT_TRUE(Control("ac off"));
  ASSERT_TRUE(WaitUntil([&] {
    reply = client.Ask(request);
    return reply.find("<state>warn</state>") != std::string::npos;
  })) << reply;
  EXPECT_NE(reply.find("<power_supplied>battery</power_supplied>"), std::string::npos) << reply;
  EXPECT_NE(reply.find("<voltage_condition>zero</voltage_condition>"), std::string::npos) << reply;
  EXPECT_NE(reply.find("<reason>burnout</reason></shutdown></poll>"), std::string::npos) << reply;

  // The user aborts it from the client.
  EXPECT_EQ(client.Ask("<push><shutdown><abort/></shutdown></push>"), "<push/>");
  reply = client.Ask(request);
  EXPECT_NE(reply.find("<shutdown><state>abort</state></shutdown>"), std::string::npos) << reply;
  ASSERT_TRUE(Control("ac on"));
}

}  // namespace
}  // namespace veltrix::kelvo::daemon
