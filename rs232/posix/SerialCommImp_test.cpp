/*
 * Tests SerialCommImp through the Comm that CreateComm makes on the slave of a pty pair, with the
 * test playing the UPS on the master side. The channel is driven through Comm's Write, Read and
 * ReadUntil, and the master through Peer, Sent and SentBytes. A helper thread often sends late
 * bytes or calls Interrupt while the read waits. Timing checks allow a few milliseconds for
 * scheduling. SetUp must succeed step by step: open the master, grant and unlock it, open the
 * device on the slave's name, then create the channel.
 */
#include "rs232/posix/SerialCommImp.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <atomic>
#include <string>
#include <thread>

#include "device/posix/SerialDeviceImp.h"
#include "rs232/CreateComm.h"

namespace veltrix::rs232::posix {
namespace {

using Clock = std::chrono::steady_clock;

// Whole milliseconds on the steady clock, truncated, so a 59.9 ms span counts as 59.
long MsSince(Clock::time_point start) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// A pty pair: the test plays the UPS on the master, the channel runs on the
// slave through the device that opened it. A pty carries data, not lines.
class SerialCommImpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // O_NOCTTY keeps the pty from becoming the process's controlling terminal; grantpt and
    // unlockpt must both succeed before the slave that ptsname names can be opened.
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    device_ = std::make_shared<device::posix::SerialDeviceImp>(ptsname(master_), "ttyS0", ::testing::TempDir());
    // The device is opened before CreateComm, which gives null for a port that is not open, as the
    // last test shows.
    ASSERT_TRUE(device_->Open(device::Device::kRead | device::Device::kWrite, false));
    comm_ = CreateComm(device_);
    ASSERT_NE(comm_, nullptr);
  }
  void TearDown() override {
    // The channel goes first, while the descriptor it borrows from the device is still open; the
    // master is closed last unless a test already closed it and set it to -1.
    comm_.reset();
    device_->Close();
    if (master_ >= 0) close(master_);
  }

  // The whole string must go into the master in one write, or the test fails.
  void Peer(const std::string& bytes) { ASSERT_EQ(write(master_, bytes.data(), bytes.size()), (ssize_t)bytes.size()); }
  // What the channel sent, waiting up to `ms` for the first byte.
  std::string Sent(int ms = 500) {
    std::string got;
    pollfd p{master_, POLLIN, 0};
    // The first byte may take up to `ms`; after that, 50 ms of silence ends the collection, so
    // bytes sent in bursts join into one string.
    while (poll(&p, 1, got.empty() ? ms : 50) == 1) {
      char b[256];
      const ssize_t n = read(master_, b, sizeof b);
      if (n <= 0) break;
      got.append(b, static_cast<std::size_t>(n));
    }
    return got;
  }
  // Exactly `count` bytes the channel sent (fewer if it stops sending).
  std::string SentBytes(std::size_t count) {
    std::string got;
    pollfd p{master_, POLLIN, 0};
    while (got.size() < count && poll(&p, 1, 500) == 1) {
      char b[256];
      // Reads no more than is still missing, so any bytes beyond `count` stay in the master for a
      // later call.
      const ssize_t n = read(master_, b, std::min(sizeof b, count - got.size()));
      if (n <= 0) break;
      got.append(b, static_cast<std::size_t>(n));
    }
    return got;
  }
  std::string ReadUntil(int terminator, int stop, int capacity = 192) {
    // A zero or negative result gives an empty string; the raw result is kept in last_result_ so a
    // test can tell a failure from silence.
    std::string buffer(static_cast<std::size_t>(capacity), '\0');
    const int n = comm_->ReadUntil(buffer.data(), capacity, terminator, stop);
    last_result_ = n;
    return n > 0 ? buffer.substr(0, static_cast<std::size_t>(n)) : std::string();
  }

  int master_ = -1;
  std::shared_ptr<device::posix::SerialDeviceImp> device_;
  std::unique_ptr<Comm> comm_;
  int last_result_ = 0;
};

TEST_F(SerialCommImpTest, StartsWithTheSettingsOfAFreshPort) {
  // A fresh channel has a 500 ms time-out, no gap, user value 0 and the device's 1200 baud; a
  // refused rate such as 12345 leaves 2400 in place.
  EXPECT_EQ(comm_->GetReadTimeout(), 500);
  EXPECT_EQ(comm_->GetCharGap(), 0);
  EXPECT_EQ(comm_->GetUserValue(), 0);
  EXPECT_EQ(comm_->GetBaudRate(), 1200);
  EXPECT_TRUE(comm_->SetBaudRate(2400));
  EXPECT_EQ(comm_->GetBaudRate(), 2400);
  EXPECT_TRUE(comm_->SetBaudRate(2400));  // already so
  EXPECT_FALSE(comm_->SetBaudRate(12345));
  EXPECT_EQ(comm_->GetBaudRate(), 2400);
}

TEST_F(SerialCommImpTest, WriteOfNothingSendsNothing) {
  // A zero length returns 0 and nothing reaches the master within 100 ms.
  EXPECT_EQ(comm_->Write("x", 0), 0);
  EXPECT_EQ(Sent(100), "");
}

TEST_F(SerialCommImpTest, AReadEndsAtTheTerminatorWithoutWaitingForMore) {
  // The reply comes in two parts 50 ms apart and "late" 400 ms after that; the read must return at
  // the '\r' well before 400 ms and without "late", despite the 2000 ms time-out.
  comm_->SetReadTimeout(2000);
  ASSERT_EQ(comm_->Write("D\r", 2), 2);
  EXPECT_EQ(Sent(), "D\r");
  Peer("#I230");
  std::thread later([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Peer(".0\r");
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    Peer("late");
  });
  const auto start = Clock::now();
  EXPECT_EQ(ReadUntil('\r', Comm::kNone), "#I230.0\r");
  EXPECT_LT(MsSince(start), 400);
  later.join();
}

TEST_F(SerialCommImpTest, AStopCountEndsTheReadOnceReached) {
  // Two bytes already wait and two more come after 50 ms; a stop count of four ends the read long
  // before the 2000 ms time-out could.
  comm_->SetReadTimeout(2000);
  Peer("AB");
  std::thread later([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Peer("CD");
  });
  const auto start = Clock::now();
  EXPECT_EQ(ReadUntil(Comm::kNone, 4), "ABCD");
  EXPECT_LT(MsSince(start), 1500);
  later.join();
}

TEST_F(SerialCommImpTest, WithoutTerminatorOrCountAReadEndsAfterOneTimeoutOfSilence) {
  // Each byte restarts the wait: "34" arrives at about 60 ms, so the read cannot end before about
  // 60 + 150 ms, less 10 ms slack.
  comm_->SetReadTimeout(150);
  Peer("#12");
  std::thread later([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    Peer("34");
  });
  const auto start = Clock::now();
  EXPECT_EQ(ReadUntil(Comm::kNone, Comm::kNone), "#1234");
  EXPECT_GE(MsSince(start), 60 + 150 - 10);
  later.join();

  // Silence from the start: nothing, not a failure.
  EXPECT_EQ(ReadUntil('\r', Comm::kNone), "");
  // Zero, not a negative count, marks a read that heard nothing.
  EXPECT_EQ(last_result_, 0);
}

TEST_F(SerialCommImpTest, ALineThatTricklesBytesCannotHoldAReadPastItsDeadline) {
  // One byte every 100 ms never lets the 500 ms time-out of silence end the
  // read; only the read's overall deadline does, long before the 200 bytes
  // have come.
  ASSERT_TRUE(comm_->SetBaudRate(9600));
  // At one byte per 100 ms all 200 bytes would take about 20 s; fewer than 100 bytes shows the
  // read's overall deadline ended it.
  comm_->SetReadTimeout(500);
  // The flag stops the trickle once the read returns, so join does not wait for all 200 bytes.
  std::atomic<bool> stop{false};
  std::thread trickle([&] {
    for (int i = 0; i < 200 && !stop; ++i) {
      if (write(master_, "x", 1) != 1) break;
      usleep(100000);
    }
  });
  std::string buffer(200, '\0');
  const int n = comm_->Read(buffer.data(), 200, "", Comm::kNone);
  stop = true;
  trickle.join();
  EXPECT_GT(n, 0);
  EXPECT_LT(n, 100);
}

TEST_F(SerialCommImpTest, AReadNeverOverrunsTheBuffer) {
  comm_->SetReadTimeout(100);
  // 300 bytes with no '\r' against a 192-byte buffer: exactly 192 come back and the rest stays
  // unread.
  Peer(std::string(300, 'x'));
  EXPECT_EQ(ReadUntil('\r', Comm::kNone, 192), std::string(192, 'x'));
}

TEST_F(SerialCommImpTest, AWriteDiscardsInputThatCameBeforeIt) {
  // The 20 ms pause lets the stale reply reach the slave's input queue, so the write's flush is
  // what removes it.
  Peer("#stale reply\r");
  usleep(20000);
  ASSERT_EQ(comm_->Write("P4\r", 3), 3);
  EXPECT_EQ(Sent(), "P4\r");
  Peer("#fresh\r");
  EXPECT_EQ(ReadUntil('\r', Comm::kNone), "#fresh\r");
}

TEST_F(SerialCommImpTest, AGappedWritePausesBetweenBytesAndAfterARecentOne) {
  // A 30 ms gap between three bytes means two gaps, so at least 60 ms less 5 ms slack.
  comm_->SetCharGap(30);
  auto start = Clock::now();
  ASSERT_EQ(comm_->Write("P4\r", 3), 3);
  EXPECT_GE(MsSince(start), 2 * 30 - 5);
  EXPECT_EQ(SentBytes(3), "P4\r");

  // Within 50 ms of the last byte: one gap more before the first byte.
  start = Clock::now();
  // This write begins within kGapRecoveryMs of the last byte, so it waits a gap before 'D' and
  // another before '\r': again at least two gaps.
  ASSERT_EQ(comm_->Write("D\r", 2), 2);
  EXPECT_GE(MsSince(start), 2 * 30 - 5);
  EXPECT_EQ(SentBytes(2), "D\r");
}

TEST_F(SerialCommImpTest, APtyHasNoModemLinesAndSaysSo) {
  // A failed GetLines must leave the argument as it was, so it is preset to a value the test
  // checks afterwards.
  int lines = 0x5A5;
  EXPECT_FALSE(comm_->GetLines(lines));
  EXPECT_EQ(lines, 0x5A5);
  EXPECT_FALSE(comm_->SetLines(Comm::kDtr, true));
  // Lines that cannot be driven fail before the port is asked.
  EXPECT_FALSE(comm_->SetLines(Comm::kDsr, true));
  // The break state is accepted (a pty ignores it).
  EXPECT_TRUE(comm_->SetLines(Comm::kTxd, false));
}

TEST_F(SerialCommImpTest, InterruptEndsAWaitingReadAtOnce) {
  // The read would wait 5000 ms; Interrupt from another thread after 50 ms must end it empty, well
  // under 2000 ms.
  comm_->SetReadTimeout(5000);
  std::thread stopper([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    comm_->Interrupt();
  });
  const auto start = Clock::now();
  EXPECT_EQ(ReadUntil('\r', Comm::kNone), "");
  EXPECT_LT(MsSince(start), 2000);
  stopper.join();
}

TEST_F(SerialCommImpTest, APortThatGoesAwayFailsEveryLaterExchange) {
  comm_->SetReadTimeout(1000);
  // With the master closed the slave's reads fail with EIO; the read returns a negative count and
  // the following write sends nothing, because the failure sticks.
  close(master_);  // the adapter is unplugged: the slave reads EIO
  master_ = -1;
  EXPECT_EQ(ReadUntil('\r', Comm::kNone), "");
  EXPECT_LT(last_result_, 0);
  EXPECT_LE(comm_->Write("D\r", 2), 0);
}

TEST(CreateCommTest, MakesNoChannelForAClosedPortOrAnotherKind) {
  // A device whose path cannot be opened and no device at all both give a null channel.
  auto closed = std::make_shared<device::posix::SerialDeviceImp>("/nonexistent/ttyS9", "ttyS9", ::testing::TempDir());
  EXPECT_EQ(CreateComm(closed), nullptr);
  EXPECT_EQ(CreateComm(nullptr), nullptr);
}

}  // namespace
}  // namespace veltrix::rs232::posix
