/*
 * Runs the simulator's SerialPort against the host-side client code: a fixture thread polls two
 * eventfds plus the port's descriptors, and tests connect through VirtualSerialDeviceImp and the
 * rs232 and probe layers. The tests cover v2e identification with its wire timing, silence without
 * DTR or at the wrong speed, the contact-closure lines, one host at a time with Unplug, and that
 * each serial probe recognises only its own face. SetUp reads face_kind_, so a test wanting
 * another face sets it and reruns TearDown and SetUp.
 */
#include "upssim/posix/SerialPort.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device/posix/VirtualSerialDeviceImp.h"
#include "rs232/CreateComm.h"
#include "ups/serialups/V0Probe.h"
#include "ups/serialups/V1Probe.h"
#include "ups/serialups/V2eProbe.h"
#include "ups/serialups/V3Probe.h"
#include "upssim/V0Face.h"
#include "upssim/V1Face.h"
#include "upssim/V2eFace.h"
#include "upssim/V3Face.h"
#include "upssim/UpsUsages.h"

namespace veltrix::upssim::posix {
namespace {

// The simulator's serial port served from a thread of the test, driven by
// a poll loop like the simulator's. A change made from the test thread is
// followed by Wake(): a descriptor closed while another thread sleeps in
// poll() on it stays open until that poll returns.
class SerialPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the X's in place, so the template must be a writable array.
    char folder[] = "/tmp/simserial-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
    // Any kind not matched earlier gets a V3 face: check function 0 for v3, 1 for anything else
    // such as v3-xor.
    if (face_kind_ == "v2e") face_ = std::make_unique<V2eFace>(model_);
    else if (face_kind_ == "v0") face_ = std::make_unique<V0Face>(model_, nullptr);
    else if (face_kind_.rfind("v1:", 0) == 0) face_ = V1Face::Create(model_, face_kind_.substr(3));
    else face_ = std::make_unique<V3Face>(model_, face_kind_ == "v3" ? 0 : 1);
    // The port tests trace_ before each call, so no trace is given.
    port_ = std::make_unique<SerialPort>(folder_ + "/ups.tty", *face_, nullptr);
    std::string error;
    ASSERT_TRUE(port_->Plug(&error)) << error;
    // stop_ is only waited on by poll; wake_ is non-blocking so draining it never stalls the loop.
    stop_ = eventfd(0, EFD_CLOEXEC);
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread_ = std::thread([this] {
      for (;;) {
        // Rebuilt each pass because the port's descriptors change as hosts come and go; the port's
        // three entries start at index 2, which is what OnPoll receives.
        std::vector<pollfd> fds{{stop_, POLLIN, 0}, {wake_, POLLIN, 0}};
        port_->AppendPollFds(fds);
        // A poll error or the stop event ends the thread.
        if (poll(fds.data(), fds.size(), -1) < 0 || fds[0].revents) return;
        std::uint64_t count;
        // Reading resets the wake counter so poll blocks again.
        if (fds[1].revents && read(wake_, &count, sizeof count) < 0) return;
        // OnPoll runs under mutex_, so the test thread can change the model or the port between
        // passes.
        std::lock_guard<std::mutex> lock(mutex_);
        port_->OnPoll(&fds[2]);
      }
    });
  }
  void TearDown() override {
    const std::uint64_t one = 1;
    // An eventfd write takes exactly 8 bytes.
    ASSERT_EQ(write(stop_, &one, sizeof one), 8);
    thread_.join();
    close(stop_);
    close(wake_);
    // The port is destroyed only after the thread is joined; its Unplug unlinks the socket,
    // leaving the folder empty for rmdir.
    port_.reset();
    rmdir(folder_.c_str());
  }
  std::shared_ptr<device::posix::VirtualSerialDeviceImp> Device() {
    return std::make_shared<device::posix::VirtualSerialDeviceImp>(folder_ + "/ups.tty", "ups.tty");
  }

  std::string face_kind_ = "v2e";  // or "v3", "v3-xor", "v0"
  std::string folder_;
  UpsModel model_;
  std::unique_ptr<SerialFace> face_;
  std::unique_ptr<SerialPort> port_;
  std::mutex mutex_;
  void Wake() {
    const std::uint64_t one = 1;
    ASSERT_EQ(write(wake_, &one, sizeof one), 8);
  }

  int stop_ = -1;
  int wake_ = -1;
  std::thread thread_;
};

TEST_F(SerialPortTest, AHostRecognisesTheV2eUpsBehindThePort) {
  auto device = Device();
  ASSERT_TRUE(device->Open(device::Device::kRead | device::Device::kWrite, false));
  device::ConnectionInfo info;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(ups::base::serialups::V2eProbe::Probe(device, info));
  // The identity line crosses the wire at 2400 baud: about 70 bytes.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
  EXPECT_EQ(info.model_name, UpsUsages::kProduct);
  EXPECT_EQ(info.character_gap, 50);  // the UPS shows DSR
  device->Close();
}

TEST_F(SerialPortTest, TheUpsIsSilentWithoutDtrOrAtAnotherSpeed) {
  auto device = Device();
  ASSERT_TRUE(device->Open(device::Device::kRead | device::Device::kWrite, false));
  auto comm = rs232::CreateComm(device);
  ASSERT_NE(comm, nullptr);
  // With a 300 ms timeout, the tests expect a read that gets no answer to return 0.
  comm->SetReadTimeout(300);
  char buffer[192];
  // Opened at 1200 baud with DTR on: wrong speed.
  ASSERT_EQ(comm->Write("P4\r", 3), 3);
  EXPECT_EQ(comm->ReadUntil(buffer, sizeof buffer, '\r', -1), 0);
  ASSERT_TRUE(comm->SetBaudRate(2400));
  // Right speed now but DTR off, so OnData resets the face and nothing is answered.
  ASSERT_TRUE(comm->SetLines(rs232::Comm::kDtr, false));
  ASSERT_EQ(comm->Write("P4\r", 3), 3);
  EXPECT_EQ(comm->ReadUntil(buffer, sizeof buffer, '\r', -1), 0);
  ASSERT_TRUE(comm->SetLines(rs232::Comm::kDtr, true));
  // Speed and DTR both right, so the face answers.
  ASSERT_EQ(comm->Write("P19\r", 4), 4);
  const int n = comm->ReadUntil(buffer, sizeof buffer, '\r', -1);
  EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0), "#2\r");
  comm.reset();
  device->Close();
}

TEST_F(SerialPortTest, TheContactClosureFacesLinesFollowTheHostsOutputsAndTheModel) {
  // The fixture already runs a v2e face; tearing down and setting up again starts a new thread,
  // port and v0 face.
  face_kind_ = "v0";
  TearDown();
  SetUp();
  auto device = Device();
  ASSERT_TRUE(device->Open(device::Device::kRead | device::Device::kWrite, false));
  auto comm = rs232::CreateComm(device);
  ASSERT_NE(comm, nullptr);
  const int contacts = rs232::Comm::kDcd | rs232::Comm::kCts | rs232::Comm::kDsr;
  int lines = -1;
  ASSERT_TRUE(comm->GetLines(lines));
  // Before the host raises RTS none of the three contact lines is set.
  EXPECT_EQ(lines & contacts, 0);
  ASSERT_TRUE(comm->SetLines(rs232::Comm::kRts, true));
  ASSERT_TRUE(comm->GetLines(lines));
  EXPECT_EQ(lines & contacts, rs232::Comm::kDcd | rs232::Comm::kCts);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Changed under mutex_ because the port thread may be inside OnPoll; Wake then lets OnPoll
    // run, whose SendLines(false) sends the new lines.
    model_.SetMains(false);
  }
  Wake();
  ASSERT_TRUE(comm->GetLines(lines));
  EXPECT_EQ(lines & contacts, rs232::Comm::kDcd);
  comm.reset();
  device->Close();
}

TEST_F(SerialPortTest, OneHostAtATimeAndUnplugEndsTheConnection) {
  auto first = Device();
  auto second = Device();
  ASSERT_TRUE(first->Open(device::Device::kRead | device::Device::kWrite, false));
  // The second connection is answered with kBusy and closed, so its Open fails.
  EXPECT_FALSE(second->Open(device::Device::kRead | device::Device::kWrite, false));
  auto comm = rs232::CreateComm(first);
  ASSERT_NE(comm, nullptr);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    port_->Unplug();
  }
  Wake();
  // Unplug unlinks the socket path.
  EXPECT_NE(access((folder_ + "/ups.tty").c_str(), F_OK), 0);
  char buffer[8];
  // Unplug dropped the host connection first, so a read now reports an error.
  EXPECT_LT(comm->ReadUntil(buffer, sizeof buffer, '\r', -1), 0);
  comm.reset();
  first->Close();
}

// Each face behind the port against each serial probe, in the examination's
// order (v3, v2e, v1, then the contact closure): only the probe of the face's own generation
// recognises it, and a probe that failed leaves the line fit for the next.
class SerialPortFaceTest : public SerialPortTest, public ::testing::WithParamInterface<const char*> {
 protected:
  // Set in the constructor because SetUp reads it.
  SerialPortFaceTest() { face_kind_ = GetParam(); }
};

TEST_P(SerialPortFaceTest, OnlyTheProbeOfTheFacesGenerationRecognisesIt) {
  auto device = Device();
  ASSERT_TRUE(device->Open(device::Device::kRead | device::Device::kWrite, false));
  device::ConnectionInfo v3;
  const bool is_v3 = ups::base::serialups::V3Probe::Probe(device, v3);
  device::ConnectionInfo v2e;
  const bool is_v2e = ups::base::serialups::V2eProbe::Probe(device, v2e);
  device::ConnectionInfo v1;
  const bool is_v1 = ups::base::serialups::V1Probe::Probe(device, v1);
  device::ConnectionInfo v0;
  const bool is_v0 = ups::base::serialups::V0Probe::Probe(device, v0);
  // v3 and v3-xor are both recognised by the V3 probe; the check function it reports tells them
  // apart.
  EXPECT_EQ(is_v3, face_kind_ == "v3" || face_kind_ == "v3-xor");
  EXPECT_EQ(is_v2e, face_kind_ == "v2e");
  EXPECT_EQ(is_v0, face_kind_ == "v0");
  EXPECT_EQ(is_v1, face_kind_.rfind("v1:", 0) == 0);
  if (is_v1) {
    EXPECT_EQ(v1.model_name, face_kind_.substr(3));
  }
  if (is_v3) {
    EXPECT_EQ(v3.check_function, face_kind_ == "v3" ? 0 : 1);
    EXPECT_EQ(v3.model_name, "Ambervale V3 UPS");
    EXPECT_EQ(v3.firmware_text, "3.10");
    EXPECT_EQ(v3.serial_number, "AV3S00000001");
  }
  if (is_v2e) {
    EXPECT_EQ(v2e.model_name, UpsUsages::kProduct);
  }
  device->Close();
}

// Parameter strings become test names, which gtest limits to letters, digits and underscores:
// v1:AV-650 becomes v1_AV_650.
INSTANTIATE_TEST_SUITE_P(Faces, SerialPortFaceTest, ::testing::Values("v2e", "v3", "v3-xor", "v0", "v1:AV-650", "v1:BV-1k5",
                                                                   "v1:CV-2k2"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
}  // namespace veltrix::upssim::posix
