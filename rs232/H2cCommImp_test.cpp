// The two HID-tunnelled serial bridges against upssim serving each bridge on
// its virtual HID socket, with a v2e UPS behind it.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "device/posix/HidDeviceImp.h"
#include "rs232/CreateComm.h"
#include "rs232/H2cCommImpBase.h"

namespace veltrix::rs232 {
namespace {

class BridgeTest : public ::testing::TestWithParam<const char*> {
 protected:
  // Each test runs the simulator in a fresh temporary folder and polls up to 500 times, 10 ms
  // apart, for its ups.hid socket to appear.
  void SetUp() override {
    char folder[] = "/tmp/bridge-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
    pid_ = fork();
    if (pid_ == 0) {
      // Only the child process gets here. 127 reports that the program could not be started.
      execl(UPSSIM_PROGRAM, UPSSIM_PROGRAM, "--dir", folder, "--face", GetParam(), "--quiet", nullptr);
      _exit(127);
    }
    for (int i = 0; i < 500 && !std::filesystem::exists(folder_ + "/ups.hid"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The test parameter picks both the simulator's face and the device kind, and so which bridge
    // class CreateComm builds.
    const bool old = std::string(GetParam()) == "bridge-old";
    device_ = std::make_shared<device::posix::HidDeviceImp>(
        old ? device::DeviceKind::kUsbSerialBridgeOld : device::DeviceKind::kUsbSerialBridge, folder_ + "/ups.hid",
        "bridge");
    ASSERT_TRUE(device_->Open(device::Device::kRead | device::Device::kWrite, false));
    // CreateComm also opens the comm, so null here means that Open failed.
    comm_ = CreateComm(device_);
    ASSERT_NE(comm_, nullptr);
  }
  void TearDown() override {
    // The comm goes first, so its reader thread has stopped before the device it reads from is
    // closed.
    comm_.reset();
    if (device_) device_->Close();
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    std::filesystem::remove_all(folder_);
  }
  std::string Exchange(const std::string& command) {
    // A short write is reported the same way as no reply: an empty string.
    if (comm_->Write(command.data(), static_cast<int>(command.size())) != static_cast<int>(command.size())) return "";
    char buffer[192];
    // The read ends at the first carriage return, or at 192 bytes, or when the read timeout
    // passes.
    const int n = comm_->ReadUntil(buffer, sizeof buffer, '\r', Comm::kNone);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
  }
  // The line set-up a v2e examiner makes.
  void Prepare() {
    comm_->SetLines(Comm::kRts | Comm::kTxd, false);
    ASSERT_TRUE(comm_->SetLines(Comm::kDtr, true));
    ASSERT_TRUE(comm_->SetBaudRate(2400));
  }

  std::string folder_;
  pid_t pid_ = -1;
  std::shared_ptr<device::posix::HidDeviceImp> device_;
  std::unique_ptr<Comm> comm_;
};

TEST_P(BridgeTest, CarriesAV2eExchangeBothWays) {
  Prepare();
  EXPECT_EQ(Exchange("P19\r"), "#2\r");
  const std::string identity = Exchange("P4\r");
  EXPECT_EQ(identity.rfind("#Ambervale Virtual UPS 1500,2024.05.10,AV15S0000001,,", 0), 0u) << identity;
  EXPECT_EQ(identity.back(), '\r');
  // A gapped write goes one byte per report and still arrives whole.
  comm_->SetCharGap(2);
  EXPECT_EQ(Exchange("P19\r"), "#2\r");
}

TEST_P(BridgeTest, KeepsAtMost1024BytesBetweenReads) {
  Prepare();
  comm_->SetReadTimeout(300);
  std::string many;
  // About 90 bytes of commands ask for far more than 1024 bytes of replies. The 500 ms pause lets
  // them arrive, and the surplus is dropped.
  for (int i = 0; i < 30; ++i) many += "P4\r";  // about 70 bytes each
  ASSERT_EQ(comm_->Write(many.data(), static_cast<int>(many.size())), static_cast<int>(many.size()));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::string buffer(4096, '\0');
  // With no terminators and no stop count, the read takes the whole buffer, which holds exactly
  // kReceiveBuffer bytes.
  EXPECT_EQ(comm_->Read(buffer.data(), static_cast<int>(buffer.size()), "", Comm::kNone), 1024);
}

INSTANTIATE_TEST_SUITE_P(Kinds, BridgeTest, ::testing::Values("bridge", "bridge-old"));

class OldBridgeTest : public BridgeTest {};

TEST_P(OldBridgeTest, HasLinesAndTheFiveRatesOnly) {
  EXPECT_FALSE(comm_->SetBaudRate(19200));
  ASSERT_TRUE(comm_->SetBaudRate(2400));
  EXPECT_EQ(comm_->GetBaudRate(), 2400);
  // DSR is an input line, so setting it is refused.
  EXPECT_FALSE(comm_->SetLines(Comm::kDsr, true));
  ASSERT_TRUE(comm_->SetLines(Comm::kDtr | Comm::kRts, true));
  int lines = 0;
  ASSERT_TRUE(comm_->GetLines(lines));
  // DSR and CTS come from the device; DTR and RTS reflect the lines just set.
  EXPECT_EQ(lines, Comm::kDsr | Comm::kCts | Comm::kDtr | Comm::kRts);
  // DTR off: the UPS behind the bridge is silent.
  ASSERT_TRUE(comm_->SetLines(Comm::kDtr, false));
  // With DTR off, no reply comes, and Exchange returns empty once the read times out.
  EXPECT_EQ(Exchange("P19\r"), "");
}

INSTANTIATE_TEST_SUITE_P(Old, OldBridgeTest, ::testing::Values("bridge-old"));

}  // namespace
}  // namespace veltrix::rs232
