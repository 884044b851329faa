#include "device/posix/SerialDeviceImp.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <string>

namespace veltrix::device::posix {
namespace {

// A pty stands in for the port: it carries the line settings and the data,
// though not the modem lines.
class SerialDeviceImpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    path_ = ptsname(master_);
  }
  void TearDown() override { close(master_); }

  int master_ = -1;
  std::string path_;
};

TEST_F(SerialDeviceImpTest, OpenSetsARaw1200Baud8N1Line) {
  SerialDeviceImp port(path_, "ttyUSB0");
  EXPECT_EQ(port.GetKind(), DeviceKind::kSerialPort);
  EXPECT_EQ(port.GetName(), "ttyUSB0");
  ASSERT_TRUE(port.Open(Device::kRead | Device::kWrite, false));
  ASSERT_TRUE(port.IsOpen());

  termios line{};
  ASSERT_EQ(tcgetattr(port.GetDescriptor(), &line), 0);
  EXPECT_EQ(cfgetispeed(&line), B1200);
  EXPECT_EQ(cfgetospeed(&line), B1200);
  EXPECT_EQ(line.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(line.c_cflag & (PARENB | CSTOPB), 0u);
  EXPECT_EQ(line.c_lflag & (ICANON | ECHO), 0u);
  EXPECT_EQ(line.c_cc[VMIN], 0);
  EXPECT_NE(fcntl(port.GetDescriptor(), F_GETFD) & FD_CLOEXEC, 0);

  // Raw: bytes pass unchanged, a read never waits.
  const char bytes[] = "\r\n\x03Q1";
  ASSERT_EQ(write(master_, bytes, 5), 5);
  usleep(20000);
  char in[8] = {};
  EXPECT_EQ(read(port.GetDescriptor(), in, sizeof in), 5);
  EXPECT_EQ(std::string(in, 5), std::string(bytes, 5));
  EXPECT_LT(read(port.GetDescriptor(), in, sizeof in), 1);
}

TEST_F(SerialDeviceImpTest, SharedOpensShareTheLineUntilTheLastClose) {
  SerialDeviceImp port(path_, "");
  EXPECT_EQ(port.GetName(), path_);  // no name: the path stands in
  ASSERT_TRUE(port.Open(Device::kRead | Device::kWrite, false));
  const int fd = port.GetDescriptor();
  ASSERT_TRUE(port.Open(Device::kRead, false));
  EXPECT_EQ(port.GetDescriptor(), fd);
  EXPECT_EQ(port.GetUseCount(), 3);
  port.Close();
  EXPECT_TRUE(port.IsOpen());
  port.Close();
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(port.GetUseCount(), 1);
  port.Close();  // one Close too many changes nothing
  EXPECT_EQ(port.GetUseCount(), 1);
}

TEST_F(SerialDeviceImpTest, AnExclusiveOpenKeepsEveryOtherOpenerOut) {
  SerialDeviceImp first(path_, "ttyS0");
  SerialDeviceImp second(path_, "ttyS0");
  ASSERT_TRUE(first.Open(Device::kRead | Device::kWrite, true));
  EXPECT_FALSE(first.Open(Device::kRead | Device::kWrite, false));
  EXPECT_FALSE(second.Open(Device::kRead | Device::kWrite, true));
  EXPECT_EQ(second.GetUseCount(), 1);

  first.Close();
  EXPECT_TRUE(second.Open(Device::kRead | Device::kWrite, true));
}

TEST_F(SerialDeviceImpTest, APortAnotherOpenerHoldsIsNotTakenEvenShared) {
  SerialDeviceImp first(path_, "ttyS0");
  SerialDeviceImp second(path_, "ttyS0");
  ASSERT_TRUE(first.Open(Device::kRead | Device::kWrite, false));
  EXPECT_FALSE(second.Open(Device::kRead | Device::kWrite, false));
  first.Close();
  EXPECT_TRUE(second.Open(Device::kRead | Device::kWrite, false));
}

TEST_F(SerialDeviceImpTest, AMissingPortDoesNotOpen) {
  SerialDeviceImp port("/nonexistent/ttyUSB9", "ttyUSB9");
  EXPECT_FALSE(port.Open(Device::kRead | Device::kWrite, false));
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(port.GetUseCount(), 1);
}

}  // namespace
}  // namespace veltrix::device::posix
