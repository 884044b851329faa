/*
 * Tests VirtualSerialCommImp against FakeVirtualPort on a Unix socket in a fresh temporary folder.
 * Connect runs the port's Accept on a second thread while the device opens on this one, then
 * checks the two packets that opening the channel sends. Where the channel waits for replies, as
 * GetLines does, a ups thread plays the port step by step, checking each packet in order and
 * answering.
 */
#include "rs232/posix/VirtualSerialCommImp.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "device/posix/VirtualSerialDeviceImp.h"
#include "rs232/CreateComm.h"
#include "rs232/testing/FakeVirtualPort.h"

namespace veltrix::rs232::posix {
namespace {

using Protocol = device::VirtualSerialProtocol;
using Packet = std::vector<std::uint8_t>;

// The kSetLines packet the channel sends for given output lines, low byte first.
Packet LinesPacket(std::uint16_t lines) {
  return {Protocol::kSetLines, static_cast<std::uint8_t>(lines), static_cast<std::uint8_t>(lines >> 8)};
}

class VirtualSerialCommImpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the X's in place, so the name must be a writable array.
    char folder[] = "/tmp/vserial-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
    port_ = std::make_unique<testing::FakeVirtualPort>(folder_ + "/ups.tty");
    device_ = std::make_shared<device::posix::VirtualSerialDeviceImp>(port_->path(), "ups.tty");
  }
  void TearDown() override {
    // The channel goes before the device, and the port's socket is unlinked before the folder is
    // removed.
    comm_.reset();
    if (device_) device_->Close();
    port_.reset();
    rmdir(folder_.c_str());
  }
  // Opens the device and the channel; the port greets with `lines`.
  void Connect(std::uint16_t lines) {
    // An ASSERT inside the thread only ends the lambda; the join below still runs.
    std::thread accept([&] { ASSERT_TRUE(port_->Accept(lines)); });
    ASSERT_TRUE(device_->Open(device::Device::kRead | device::Device::kWrite, false));
    accept.join();
    comm_ = CreateComm(device_);
    ASSERT_NE(comm_, nullptr);
    // Opening sets 1200 baud, then DTR on and RTS off.
    EXPECT_EQ(port_->Next(), (Packet{Protocol::kSetBaud, 0xB0, 0x04, 0, 0}));
    EXPECT_EQ(port_->Next(), LinesPacket(Protocol::kDtr));
  }

  std::string folder_;
  std::unique_ptr<testing::FakeVirtualPort> port_;
  std::shared_ptr<device::posix::VirtualSerialDeviceImp> device_;
  std::unique_ptr<Comm> comm_;
};

TEST_F(VirtualSerialCommImpTest, CarriesTheLinesBothWays) {
  Connect(Protocol::kDsr | Protocol::kCts);
  std::thread ups([&] {
    // The port expects, in order, a question, the RTS change, a second question and the break;
    // each answer is what the next GetLines reports.
    EXPECT_EQ(port_->Next(), Packet{Protocol::kGetLines});
    port_->SendLines(Protocol::kDsr | Protocol::kCts);
    EXPECT_EQ(port_->Next(), LinesPacket(Protocol::kDtr | Protocol::kRts));
    EXPECT_EQ(port_->Next(), Packet{Protocol::kGetLines});
    port_->SendLines(Protocol::kDcd | Protocol::kRi);
    EXPECT_EQ(port_->Next(), LinesPacket(Protocol::kDtr | Protocol::kRts | Protocol::kBreak));
  });
  int lines = 0;
  ASSERT_TRUE(comm_->GetLines(lines));
  // The answer's DSR and CTS join the cached DTR and TxD; RTS is still off as Open left it.
  EXPECT_EQ(lines, Comm::kDsr | Comm::kCts | Comm::kDtr | Comm::kTxd);

  EXPECT_FALSE(comm_->SetLines(Comm::kDsr, true));  // an input: nothing sent
  ASSERT_TRUE(comm_->SetLines(Comm::kRts, true));
  ASSERT_TRUE(comm_->GetLines(lines));
  EXPECT_EQ(lines, Comm::kDcd | Comm::kRi | Comm::kDtr | Comm::kRts | Comm::kTxd);
  // TxD on goes out as kBreak alongside DTR and RTS.
  ASSERT_TRUE(comm_->SetLines(Comm::kTxd, true));
  ups.join();
}

TEST_F(VirtualSerialCommImpTest, ALineStateThePortSentOnItsOwnIsNotTakenForTheAnswer) {
  Connect(Protocol::kDsr);
  // The port announces a change on its own before the host asks.
  ASSERT_TRUE(port_->SendLines(Protocol::kCts));
  std::thread ups([&] {
    EXPECT_EQ(port_->Next(), Packet{Protocol::kGetLines});
    port_->SendLines(Protocol::kDcd);
  });
  // The sleep lets the unprompted CTS state reach the socket first, so GetLines must drain it
  // before asking; only the answered DCD may show.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let the early one arrive first
  int lines = 0;
  ASSERT_TRUE(comm_->GetLines(lines));
  ups.join();
  EXPECT_EQ(lines & (Comm::kDcd | Comm::kCts | Comm::kDsr), Comm::kDcd);
}

TEST_F(VirtualSerialCommImpTest, CarriesBytesAndTheBaudRate) {
  Connect(0);
  ASSERT_TRUE(comm_->SetBaudRate(2400));
  EXPECT_EQ(comm_->GetBaudRate(), 2400);
  // 2400 is 0x0960, low byte first.
  EXPECT_EQ(port_->Next(), (Packet{Protocol::kSetBaud, 0x60, 0x09, 0, 0}));

  port_->SendData("#stale\r");  // discarded by the next write
  // 20 ms lets the stale packet arrive before the write purges it.
  usleep(20000);
  ASSERT_EQ(comm_->Write("P4\r", 3), 3);
  EXPECT_EQ(port_->Next(), (Packet{Protocol::kData, 'P', '4', '\r'}));
  port_->SendData("#Model");
  port_->SendLines(Protocol::kDsr);  // a line change between data is kept
  port_->SendData(",1.0\rmore");
  char buffer[192];
  // The read runs through "#Model", skips the line state, then copies all of ",1.0\rmore" before
  // finding the '\r', so "more" comes back too.
  const int n = comm_->ReadUntil(buffer, sizeof buffer, '\r', Comm::kNone);
  // The terminator ends the read; bytes of the same packet behind it are
  // kept for the next read, which a purge then discards.
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(n > 0 ? n : 0)), "#Model,1.0\rmore");
}

TEST_F(VirtualSerialCommImpTest, AGappedWriteSendsOneBytePerPacket) {
  Connect(0);
  // Even a 5 ms gap makes each byte its own packet.
  comm_->SetCharGap(5);
  ASSERT_EQ(comm_->Write("D\r", 2), 2);
  EXPECT_EQ(port_->Next(), (Packet{Protocol::kData, 'D'}));
  EXPECT_EQ(port_->Next(), (Packet{Protocol::kData, '\r'}));
}

TEST_F(VirtualSerialCommImpTest, APortHeldByAnotherHostDoesNotOpen) {
  // A busy greeting fails Open, leaves the device closed, and its use count stays 1.
  std::thread accept([&] { ASSERT_TRUE(port_->Accept(0, /*busy=*/true)); });
  EXPECT_FALSE(device_->Open(device::Device::kRead | device::Device::kWrite, false));
  accept.join();
  EXPECT_FALSE(device_->IsOpen());
  EXPECT_EQ(device_->GetUseCount(), 1);
}

TEST_F(VirtualSerialCommImpTest, AnUnpluggedPortFailsEveryLaterExchange) {
  Connect(0);
  comm_->SetReadTimeout(2000);
  // The closed connection ends the read well within its 2000 ms time-out with a negative count,
  // and the write and GetLines after it fail because broken_ stays set.
  port_->Unplug();
  char buffer[16];
  const auto start = std::chrono::steady_clock::now();
  EXPECT_LT(comm_->ReadUntil(buffer, sizeof buffer, '\r', Comm::kNone), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  EXPECT_LE(comm_->Write("D\r", 2), 0);
  int lines = 0;
  EXPECT_FALSE(comm_->GetLines(lines));
}

}  // namespace
}  // namespace veltrix::rs232::posix
