// kelvod as a process: hostings, single instance, "-stop", signals.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <thread>

#include "settings/testing/TestFolder.h"
#include "system/System.h"
#include "utility/IpcNames.h"
#include "utility/posix/IpcImp.h"

namespace veltrix::kelvo::daemon {
namespace {

using utility::posix::IpcImp;

class KelvodTest : public ::testing::Test {
 protected:
  // A failed start is recorded as a test failure, but the process object is still returned.
  std::unique_ptr<system::Process> Start(const std::string& arguments) {
    auto process = system::System::Instance().CreateProcess();
    EXPECT_TRUE(process->Start(KELVOD_PATH, arguments, "", system::Process::kDetached));
    return process;
  }
  // Runs kelvod to its end and returns its exit status.
  int RunToEnd(const std::string& arguments) {
    auto process = Start(arguments);
    EXPECT_TRUE(process->Wait(10000));
    return process->GetExitCode();
  }
  // Tries the condition up to 400 times, 10 ms apart, and returns true at the first success.
  static bool WaitUntil(const std::function<bool()>& condition) {
    for (int i = 0; i < 400; ++i) {
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // An instance counts as running while the server's IPC name is bound.
  static bool Running() { return IpcImp::IsBound(utility::IpcNames::Server()); }

  // gtest builds the fixture anew for each test, so each test gets its own folder.
  TestFolder folder_;
};

TEST_F(KelvodTest, OneInstanceAtATimeAndStopEndsIt) {
  auto first = Start("");
  ASSERT_TRUE(WaitUntil(Running));
  // A second start while the first holds the name exits with 255.
  EXPECT_EQ(RunToEnd(""), 255);            // another instance attempt
  // An extra argument after -stop is rejected with 255, and the first instance keeps running.
  EXPECT_EQ(RunToEnd("-stop again"), 255);  // not the stop command
  EXPECT_TRUE(Running());
  EXPECT_EQ(RunToEnd("-stop"), 0);
  ASSERT_TRUE(first->Wait(10000));
  EXPECT_EQ(first->GetExitCode(), 0);
  EXPECT_FALSE(Running());
}

// Stopping with no instance running still exits 0.
TEST_F(KelvodTest, StopWithNothingRunningDoesNothing) { EXPECT_EQ(RunToEnd("-stop"), 0); }

TEST_F(KelvodTest, TerminationSignalEndsTheInstanceCleanly) {
  // Each signal gets a fresh instance, and the kill waits until it has bound its name.
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    auto instance = Start("");
    ASSERT_TRUE(WaitUntil(Running));
    kill(instance->GetProcessId(), signal);
    ASSERT_TRUE(instance->Wait(10000)) << signal;
    EXPECT_EQ(instance->GetExitCode(), 0) << signal;
  }
}

TEST_F(KelvodTest, VerboseTraceIsWrittenToStandardError) {
  folder_.Write("device.xml", "<device><polling_rate>750</polling_rate></device>");
  auto shell = system::System::Instance().CreateProcess();
  // exec makes kelvod replace the shell, so the SIGTERM sent to the shell's pid reaches kelvod.
  // Its standard error goes to trace.txt.
  std::string command = std::string("exec ") + KELVOD_PATH + " -v 2>" + folder_.Path("trace.txt");
  ASSERT_TRUE(shell->Start("/bin/sh", "-c \"" + command + "\"", "", system::Process::kDetached));
  // Seeing the polling rate from device.xml shows the settings were read before the signal is
  // sent.
  ASSERT_TRUE(WaitUntil([&] { return folder_.Read("trace.txt").find("polling_rate 750") != std::string::npos; }));
  kill(shell->GetProcessId(), SIGTERM);
  ASSERT_TRUE(shell->Wait(10000));
  std::string trace = folder_.Read("trace.txt");
  EXPECT_NE(trace.find("Program started"), std::string::npos);
  EXPECT_NE(trace.find("the session ends"), std::string::npos);
}

TEST_F(KelvodTest, UnderTheServiceManagerItReportsReadyAndStopping) {
  // A stand-in for systemd's notification socket.
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string name = folder_.Name() + "-notify";
  // sun_path[0] stays zero from the value-initialization, which makes this an abstract address.
  // The length counts that leading zero plus the name, with no terminator.
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address),
                 static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size())),
            0);
  timeval timeout{10, 0};
  // With a 10 s receive timeout, recv fails instead of hanging. receive then returns an empty
  // string and the finds below fail.
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  // "@" is how NOTIFY_SOCKET names an abstract address. It is set only around this launch, so
  // later processes never see it.
  setenv("NOTIFY_SOCKET", ("@" + name).c_str(), 1);
  auto service = Start("");
  unsetenv("NOTIFY_SOCKET");
  auto receive = [&] {
    char buffer[512];
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
  };
  EXPECT_NE(receive().find("READY=1"), std::string::npos);
  kill(service->GetProcessId(), SIGTERM);
  EXPECT_NE(receive().find("STOPPING=1"), std::string::npos);
  ASSERT_TRUE(service->Wait(10000));
  EXPECT_EQ(service->GetExitCode(), 0);
  close(fd);
}

}  // namespace
}  // namespace veltrix::kelvo::daemon
