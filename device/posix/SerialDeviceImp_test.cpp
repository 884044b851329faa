#include "device/posix/SerialDeviceImp.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "device/posix/PortLock.h"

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
    char folder[] = "/tmp/portlock-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    locks_ = folder;
    lock_file_ = locks_ + "/" + PortLock::FileName(path_);
  }
  void TearDown() override {
    close(master_);
    std::filesystem::remove_all(locks_);
  }

  // A device on the pty whose lock files go to the test's folder.
  SerialDeviceImp Port(const std::string& name = "ttyS0") { return SerialDeviceImp(path_, name, locks_); }

  void WriteLock(const std::string& contents) { std::ofstream(lock_file_) << contents; }
  std::string ReadLock() {
    std::ifstream in(lock_file_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // A process that has ended and been reaped: its id names nobody.
  static pid_t EndedProcess() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return child;
  }

  int master_ = -1;
  std::string path_;
  std::string locks_;
  std::string lock_file_;
};

TEST_F(SerialDeviceImpTest, OpenSetsARaw1200Baud8N1Line) {
  SerialDeviceImp port(path_, "ttyUSB0", locks_);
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
  SerialDeviceImp port(path_, "", locks_);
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
  SerialDeviceImp first(path_, "ttyS0", locks_);
  SerialDeviceImp second(path_, "ttyS0", locks_);
  ASSERT_TRUE(first.Open(Device::kRead | Device::kWrite, true));
  EXPECT_FALSE(first.Open(Device::kRead | Device::kWrite, false));
  EXPECT_FALSE(second.Open(Device::kRead | Device::kWrite, true));
  EXPECT_EQ(second.GetUseCount(), 1);

  first.Close();
  EXPECT_TRUE(second.Open(Device::kRead | Device::kWrite, true));
}

TEST_F(SerialDeviceImpTest, APortAnotherOpenerHoldsIsNotTakenEvenShared) {
  SerialDeviceImp first(path_, "ttyS0", locks_);
  SerialDeviceImp second(path_, "ttyS0", locks_);
  ASSERT_TRUE(first.Open(Device::kRead | Device::kWrite, false));
  EXPECT_FALSE(second.Open(Device::kRead | Device::kWrite, false));
  first.Close();
  EXPECT_TRUE(second.Open(Device::kRead | Device::kWrite, false));
}

TEST_F(SerialDeviceImpTest, AMissingPortDoesNotOpen) {
  SerialDeviceImp port("/nonexistent/ttyUSB9", "ttyUSB9", locks_);
  EXPECT_FALSE(port.Open(Device::kRead | Device::kWrite, false));
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(port.GetUseCount(), 1);
}

TEST_F(SerialDeviceImpTest, SoftwareFlowControlIsOffSoThatBinaryRepliesPassWhole) {
  {
    const int slave = open(path_.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    termios line{};
    ASSERT_EQ(tcgetattr(slave, &line), 0);
    line.c_iflag |= IXON | IXOFF | IXANY;
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &line), 0);
    close(slave);
  }
  SerialDeviceImp port = Port();
  ASSERT_TRUE(port.Open(Device::kRead | Device::kWrite, false));
  termios line{};
  ASSERT_EQ(tcgetattr(port.GetDescriptor(), &line), 0);
  EXPECT_EQ(line.c_iflag & (IXON | IXOFF | IXANY), 0u);
}

TEST_F(SerialDeviceImpTest, TheLockFileNamesThisProcessWhileOpenAndGoesAtClose) {
  SerialDeviceImp port = Port();
  ASSERT_TRUE(port.Open(Device::kRead | Device::kWrite, false));
  char expected[16];
  std::snprintf(expected, sizeof expected, "%10d\n", static_cast<int>(getpid()));
  EXPECT_EQ(ReadLock(), expected);
  port.Close();
  EXPECT_FALSE(std::filesystem::exists(lock_file_));
}

TEST_F(SerialDeviceImpTest, ALockFileDecidesWhetherThePortIsFree) {
  struct Case {
    const char* what;
    std::string contents;
    bool opens;
  };
  char running[16], ended[16];
  std::snprintf(running, sizeof running, "%10d\n", 1);  // init always runs
  std::snprintf(ended, sizeof ended, "%10d\n", static_cast<int>(EndedProcess()));
  const Case cases[] = {
      {"a running holder", running, false},
      {"a holder that ended (stale lock)", ended, true},
      {"contents that are no process id", "modem\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteLock(c.contents);
    SerialDeviceImp port = Port();
    EXPECT_EQ(port.Open(Device::kRead | Device::kWrite, false), c.opens);
    if (!c.opens) {
      EXPECT_EQ(ReadLock(), c.contents);  // another holder's lock stays as it was
    }
    port.Close();
    std::filesystem::remove(lock_file_);
  }
}

TEST_F(SerialDeviceImpTest, APortAnotherProcessHasOpenIsSkipped) {
  int ready[2];
  int release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t holder = fork();
  if (holder == 0) {
    // A getty or terminal program: it opens the port without any lock.
    const int fd = open(path_.c_str(), O_RDWR | O_NOCTTY);
    char byte = fd >= 0 ? 'y' : 'n';
    (void)!write(ready[1], &byte, 1);
    (void)!read(release[0], &byte, 1);
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  ASSERT_EQ(byte, 'y');

  SerialDeviceImp port = Port();
  EXPECT_FALSE(port.Open(Device::kRead | Device::kWrite, false));
  EXPECT_FALSE(std::filesystem::exists(lock_file_));

  ASSERT_EQ(write(release[1], "x", 1), 1);
  waitpid(holder, nullptr, 0);
  for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
  EXPECT_TRUE(port.Open(Device::kRead | Device::kWrite, false));
}

TEST_F(SerialDeviceImpTest, AnotherHoldersExclusiveModeIsNeitherIgnoredNorCleared) {
  // The holder is this process's own descriptor, so that only the exclusive
  // mode (which root may open through) tells that the port is taken.
  const int holder = open(path_.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(ioctl(holder, TIOCEXCL), 0);

  SerialDeviceImp port = Port();
  EXPECT_FALSE(port.Open(Device::kRead | Device::kWrite, false));
  int exclusive = 0;
  ASSERT_EQ(ioctl(holder, TIOCGEXCL, &exclusive), 0);
  EXPECT_NE(exclusive, 0);
  close(holder);
}

}  // namespace
}  // namespace veltrix::device::posix
