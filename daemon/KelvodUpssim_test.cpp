// kelvod and the virtual UPS as real processes: discovery, examination,
// measurements, unplugging and plugging in again.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <regex>
#include <thread>

#include "daemon/TestFolder.h"
#include "system/System.h"

namespace veltrix::kelvo::daemon {
namespace {

class KelvodUpssimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    devices_ = folder_.Path("devices");
    control_ = folder_.Path("control");
    setenv("AMBERVALE_VIRTUAL_DEVICES", devices_.c_str(), 1);
    simulator_ = system::System::Instance().CreateProcess();
    ASSERT_TRUE(simulator_->Start(UPSSIM_PATH, "--dir " + devices_ + " --control " + control_ + " --quiet", "",
                                  system::Process::kDetached));
    ASSERT_TRUE(WaitUntil([&] { return access(control_.c_str(), F_OK) == 0; }));
    daemon_ = system::System::Instance().CreateProcess();
    std::string command = std::string("exec ") + KELVOD_PATH + " -v 2>" + folder_.Path("trace.txt");
    ASSERT_TRUE(daemon_->Start("/bin/sh", "-c \"" + command + "\"", "", system::Process::kDetached));
  }
  void TearDown() override {
    if (daemon_) {
      kill(daemon_->GetProcessId(), SIGTERM);
      daemon_->Wait(10000);
    }
    if (simulator_) simulator_->Terminate();
    unsetenv("AMBERVALE_VIRTUAL_DEVICES");
  }

  static bool WaitUntil(const std::function<bool()>& condition, int ms = 10000) {
    for (int waited = 0; waited < ms; waited += 10) {
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
  }
  std::string Trace() const { return folder_.Read("trace.txt"); }
  int Count(const std::string& text) const {
    std::string trace = Trace();
    int count = 0;
    for (auto at = trace.find(text); at != std::string::npos; at = trace.find(text, at + 1)) ++count;
    return count;
  }
  bool TraceHas(const std::string& text, int times = 1) const {
    return WaitUntil([&] { return Count(text) >= times; });
  }
  // Sends one command to the simulator's control socket; true on "ok".
  bool Control(const std::string& command) const {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, control_.c_str(), sizeof(address.sun_path) - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close(fd);
      return false;
    }
    std::string line = command + "\n";
    bool ok = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    char reply[256] = {};
    ok = ok && read(fd, reply, sizeof reply - 1) > 0 && std::strncmp(reply, "ok", 2) == 0;
    close(fd);
    return ok;
  }

  TestFolder folder_;
  std::string devices_, control_;
  std::unique_ptr<system::Process> simulator_, daemon_;
};

TEST_F(KelvodUpssimTest, FindsTheVirtualUpsAndReadsWhatItPresents) {
  ASSERT_TRUE(TraceHas("OnDeviceConnected(): model \"Ambervale Virtual UPS 1500\", serial \"AV15S0000001\", "
                       "firmware \"2024.05.10\", USB firmware \"USB 2.01\", display firmware \"LCD 1.00\""))
      << Trace();
  EXPECT_TRUE(TraceHas("rated power 900 W, rated input 230 V")) << Trace();
  EXPECT_TRUE(TraceHas("on mains, input 230 V, output 230 V, load 30 %, battery 100 %")) << Trace();
  ASSERT_TRUE(Control("load 55"));
  ASSERT_TRUE(Control("ac off"));
  EXPECT_TRUE(TraceHas("ON BATTERY, input 0 V, output 230 V, load 55 %")) << Trace();
}

TEST_F(KelvodUpssimTest, UnpluggingIsOneLossAndPluggingInFindsItAgain) {
  ASSERT_TRUE(TraceHas("OnDeviceConnected(): model")) << Trace();
  ASSERT_TRUE(Control("unplug"));
  ASSERT_TRUE(TraceHas("OnDeviceDisconnected()")) << Trace();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(Count("OnDeviceDisconnected()"), 1) << Trace();
  EXPECT_EQ(Count("OnDeviceConnected(): model"), 1) << Trace();
  ASSERT_TRUE(Control("replug"));
  EXPECT_TRUE(TraceHas("OnDeviceConnected(): model", 2)) << Trace();
  EXPECT_EQ(Count("OnDeviceDisconnected()"), 1) << Trace();
}

}  // namespace
}  // namespace veltrix::kelvo::daemon
