#include "hid/raw/posix/VirtualHidDevice.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "hid/raw/VirtualDeviceProtocol.h"
#include "system/posix/Syscall.h"

namespace veltrix::hid::posix {
namespace {

namespace fs = std::filesystem;
namespace sys = system::posix::sys;
using Protocol = VirtualDeviceProtocol;
using Bytes = std::vector<std::uint8_t>;

// Creates a fresh directory for each test and removes it afterwards, so socket paths never collide
// between tests.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "vhid-test-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place. On failure the path stays empty and the socket path
    // built from it will not be usable.
    path_ = mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
  }
  ~TempFolder() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing.
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The device side of the socket, served by a thread of its own. Control
// requests go to `answer`; nullopt leaves a request unanswered. Destroying
// it unplugs the device: every connection closes and the socket goes away.
class FakeServer {
 public:
  using Answer = std::function<std::optional<Bytes>(const Bytes& request)>;

  // EXPECT rather than ASSERT, because a fatal assertion cannot return from a constructor.
  FakeServer(std::string path, Answer answer) : path_(std::move(path)), answer_(std::move(answer)) {
    auto listening = sys::ListenLocal(path_, SOCK_SEQPACKET, 8);
    auto stop = sys::EventFd(0);
    // The eventfd in stop_ exists only to wake the server's poll when the destructor asks it to
    // stop.
    EXPECT_TRUE(listening.ok() && stop.ok());
    listen_ = listening.value;
    stop_ = stop.value;
    thread_ = std::thread([this] { Run(); });
  }

  ~FakeServer() {
    // The thread is signalled and joined before any fd is closed, so Run never polls a descriptor
    // that has been closed under it.
    sys::EventFdSignal(stop_);
    thread_.join();
    // Closing every connection and unlinking the socket lets the client see a hang-up, and makes
    // later connects to the same path fail until a new server listens there.
    for (int fd : controls_) {
      if (fd >= 0) sys::Close(fd);
    }
    for (int fd : interrupts_) sys::Close(fd);
    sys::Close(listen_);
    sys::Close(stop_);
    ::unlink(path_.c_str());
  }

  // Sends a packet on every interrupt connection, waiting for the first.
  bool Emit(const Bytes& packet) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The interrupt connection is registered only after the server thread reads its hello, which
    // can lag behind Open returning. Emit therefore waits up to 5 s for it.
    if (!changed_.wait_for(lock, std::chrono::seconds(5), [this] { return !interrupts_.empty(); })) return false;
    for (int fd : interrupts_) {
      if (!sys::Send(fd, packet.data(), packet.size(), 0).ok()) return false;
    }
    return true;
  }

  std::size_t ControlConnections() {
    std::lock_guard<std::mutex> lock(mutex_);
    return controls_.size();
  }

  std::vector<Bytes> Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  void Run() {
    std::vector<int> pending;  // accepted, role not yet named
    Bytes packet(Protocol::kMaxPacket);
    for (;;) {
      // Slot 0 holds the stop event and slot 1 the listener. Pending connections come next, then
      // live control connections, and the loops below walk the slots in the same order.
      std::vector<pollfd> fds{{stop_, POLLIN, 0}, {listen_, POLLIN, 0}};
      for (int fd : pending) fds.push_back({fd, POLLIN, 0});
      // Records which controls_ index each polled slot belongs to, since closed entries (-1) are
      // skipped when slots are built.
      std::vector<std::size_t> polled_controls;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        for (std::size_t i = 0; i < controls_.size(); ++i) {
          if (controls_[i] < 0) continue;
          fds.push_back({controls_[i], POLLIN, 0});
          polled_controls.push_back(i);
        }
      }
      // The loop exits when stop is signalled or poll fails. Any event on slot 0 counts as a stop.
      if (!sys::Poll(fds.data(), fds.size(), -1).ok() || fds[0].revents != 0) break;
      std::vector<int> still_pending;
      if (fds[1].revents & POLLIN) {
        auto client = sys::Accept(listen_, 0);
        // A newly accepted connection has not been polled yet. It joins the pending list and its
        // hello is read on a later pass.
        if (client.ok()) still_pending.push_back(client.value);
      }
      std::size_t slot = 2;
      for (int fd : pending) {
        if (fds[slot++].revents == 0) {
          still_pending.push_back(fd);
          continue;
        }
        // A pending connection is readable once its single hello byte has arrived. That byte
        // decides whether it becomes a control or an interrupt connection.
        std::uint8_t hello = 0;
        auto got = sys::Receive(fd, &hello, 1, 0);
        std::lock_guard<std::mutex> lock(mutex_);
        if (got.ok() && got.value == 1 && hello == Protocol::kHelloControl) {
          controls_.push_back(fd);
        } else if (got.ok() && got.value == 1 && hello == Protocol::kHelloInterrupt) {
          interrupts_.push_back(fd);
          // Wakes Emit, which may be waiting for the first interrupt connection.
          changed_.notify_all();
        } else {
          sys::Close(fd);
        }
      }
      // Pending slots were already walked above, so the control slots that follow line up with
      // polled_controls.
      pending.swap(still_pending);
      for (std::size_t index : polled_controls) {
        if (fds[slot++].revents == 0) continue;
        int fd = controls_[index];
        auto got = sys::Receive(fd, packet.data(), packet.size(), 0);
        if (!got.ok() || got.value == 0) {
          std::lock_guard<std::mutex> lock(mutex_);
          sys::Close(fd);
          // The entry is set to -1 rather than erased, so indices held in polled_controls stay
          // valid. ControlConnections still counts the closed entry.
          controls_[index] = -1;
          continue;
        }
        Bytes request(packet.begin(), packet.begin() + got.value);
        {
          std::lock_guard<std::mutex> lock(mutex_);
          requests_.push_back(request);
        }
        // Answer runs without the server lock held, but while it sleeps for a late reply the
        // server serves nothing else.
        auto reply = answer_(request);
        if (reply) sys::Send(fd, reply->data(), reply->size(), 0);
      }
    }
    // Only the pending connections belong to this loop. The destructor closes the rest after the
    // join.
    for (int fd : pending) sys::Close(fd);
  }

  const std::string path_;
  const Answer answer_;
  int listen_ = -1;
  int stop_ = -1;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<int> controls_;  // -1 once closed; indices stay
  std::vector<int> interrupts_;
  std::vector<Bytes> requests_;
  std::thread thread_;
};

// A small UPS behind the protocol. One-shot overrides make the next request
// go unanswered or get a canned reply.
class DeviceModel {
 public:
  static constexpr std::uint16_t kVendor = 0x1234;
  static constexpr std::uint16_t kProduct = 0x0002;
  static constexpr std::uint16_t kVersion = 0x0106;
  inline static const Bytes kDescriptor{0x05, 0x84, 0x09, 0x04, 0xA1, 0x01, 0x85, 0x0C, 0xC0};

  // The one-shot overrides are checked in a fixed order: silent, then late, then canned. Each
  // clears itself, so only the next request is affected.
  std::optional<Bytes> Answer(const Bytes& request) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (silent_) {
      silent_ = false;
      return std::nullopt;
    }
    if (late_) {
      auto [delay, reply] = std::move(*late_);
      late_.reset();
      // The model lock is released before sleeping, so the test thread can still call into the
      // model during the delay.
      lock.unlock();
      std::this_thread::sleep_for(delay);
      return reply;
    }
    if (canned_) {
      Bytes reply = std::move(*canned_);
      canned_.reset();
      return reply;
    }
    const Bytes refused{Protocol::kRefused};
    Bytes ok{Protocol::kOk};
    // at(0) and at(1) throw on a request too short to carry the bytes, instead of reading past its
    // end.
    switch (request.at(0)) {
      case Protocol::kGetInfo: {
        // Each field is laid out low byte first, the order ParseInfo reads, and the product name
        // follows.
        Bytes info{0, kVendor & 0xFF, kVendor >> 8, kProduct & 0xFF, kProduct >> 8, kVersion & 0xFF, kVersion >> 8};
        info.insert(info.end(), {'V', 'i', 'r', 't', 'u', 'a', 'l', ' ', 'U', 'P', 'S'});
        return info;
      }
      case Protocol::kGetDescriptor:
        ok.insert(ok.end(), kDescriptor.begin(), kDescriptor.end());
        return ok;
      case Protocol::kGetFeature:
      case Protocol::kGetInput: {
        // The requested report ID is at request[1]. An unknown ID is refused with a status-only
        // reply.
        auto& reports = request[0] == Protocol::kGetFeature ? features_ : inputs_;
        auto found = reports.find(request.at(1));
        if (found == reports.end()) return refused;
        ok.insert(ok.end(), found->second.begin(), found->second.end());
        return ok;
      }
      case Protocol::kSetFeature: {
        auto found = features_.find(request.at(1));
        if (found == features_.end()) return refused;
        // The stored report is every byte after the command, including the report ID, so a later
        // GetFeature returns exactly what was written.
        found->second.assign(request.begin() + 1, request.end());
        return ok;
      }
      case Protocol::kWriteOutput:
        output_.assign(request.begin() + 1, request.end());
        return ok;
      case Protocol::kGetString:
        // Only index 1 exists. The reply includes non-ASCII bytes to check that the string is
        // passed through byte for byte.
        if (request.at(1) != 1) return refused;
        ok.insert(ok.end(), {'U', 'P', 'S', ' ', 0xC3, 0xA9});
        return ok;
      default:
        return refused;
    }
  }

  // The next request gets no reply at all, so the client's Exchange ends in kTimeout.
  void StaySilentOnce() {
    std::lock_guard<std::mutex> lock(mutex_);
    silent_ = true;
  }
  // The next request is answered with `reply` after `delay`; the fake
  // device serves nothing else meanwhile.
  void ReplyLateOnce(std::chrono::milliseconds delay, Bytes reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    late_.emplace(delay, std::move(reply));
  }
  // The next request gets `reply` verbatim, which lets tests inject malformed or oversize replies.
  void ReplyOnce(Bytes reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    canned_ = std::move(reply);
  }
  Bytes Output() {
    std::lock_guard<std::mutex> lock(mutex_);
    return output_;
  }

 private:
  std::mutex mutex_;
  bool silent_ = false;
  std::optional<Bytes> canned_;
  std::optional<std::pair<std::chrono::milliseconds, Bytes>> late_;
  // Feature reports keyed by report ID. Each stored report begins with its own ID, as the client's
  // ID check expects.
  std::map<std::uint8_t, Bytes> features_{{0x0C, {0x0C, 0x64}}, {0x0D, {0x0D, 0x01, 0x02}}};
  std::map<std::uint8_t, Bytes> inputs_{{0x0B, {0x0B, 0x01, 0x02}}};
  Bytes output_;
};

class VirtualHidDeviceTest : public ::testing::Test {
 protected:
  // Short enough to keep the timeout tests fast, and used as the basis for the late-reply delay.
  static constexpr int kShortTimeoutMs = 300;

  // Each call builds a new server on the same path. Tests call Serve again after Unplug to
  // simulate plugging the device back in.
  void Serve() {
    server_ = std::make_unique<FakeServer>(path_, [this](const Bytes& request) { return model_.Answer(request); });
  }
  void Unplug() { server_.reset(); }

  // EXPECT_NE reports a failed open, but callers that need the device still ASSERT on it
  // themselves.
  std::unique_ptr<VirtualHidDevice> OpenDevice(int timeout_ms = VirtualHidDevice::kDefaultReplyTimeoutMs) {
    auto device = VirtualHidDevice::Open(path_, timeout_ms);
    EXPECT_NE(device, nullptr);
    return device;
  }

  // Sizes the buffer to `size` with the report ID in byte 0, then trims it to the bytes actually
  // received.
  static HidStatus GetFeature(RawHidDevice& device, std::uint8_t id, Bytes& report, std::size_t size = 8) {
    report.assign(size, 0);
    report[0] = id;
    std::size_t received = 0;
    HidStatus status = device.GetFeatureReport(report.data(), report.size(), received);
    report.resize(received);
    return status;
  }

  // Returns the poll events seen, or 0 on timeout or error. Tests use it to wait for input data or
  // a hang-up.
  static short WaitReadable(int fd, int timeout_ms = 5000) {
    pollfd state{fd, POLLIN, 0};
    auto polled = sys::Poll(&state, 1, timeout_ms);
    return polled.ok() ? state.revents : 0;
  }

  TempFolder folder_;
  // path_ depends on folder_ already being built, which is why folder_ is declared first.
  const std::string path_ = folder_.path() + "/ups" + Protocol::kSocketSuffix;
  DeviceModel model_;
  std::unique_ptr<FakeServer> server_;  // last: stops before the model goes
};

// Covers the identity, descriptor and string requests over one control connection.
TEST_F(VirtualHidDeviceTest, AnswersIdentityDescriptorAndStrings) {
  Serve();
  auto device = OpenDevice();
  ASSERT_NE(device, nullptr);

  HidAttributes attributes;
  ASSERT_EQ(device->GetAttributes(attributes), HidStatus::kOk);
  EXPECT_EQ(attributes.vendor_id, DeviceModel::kVendor);
  EXPECT_EQ(attributes.product_id, DeviceModel::kProduct);
  EXPECT_EQ(attributes.version, DeviceModel::kVersion);

  Bytes descriptor;
  ASSERT_EQ(device->GetReportDescriptor(descriptor), HidStatus::kOk);
  EXPECT_EQ(descriptor, DeviceModel::kDescriptor);

  EXPECT_EQ(device->GetIndexedString(1), "UPS \xC3\xA9");
  EXPECT_EQ(device->GetIndexedString(2), "");  // refused
  // Indexes 0 and 256 must fail locally, so the count of recorded requests must not change.
  const auto asked = server_->Requests().size();
  EXPECT_EQ(device->GetIndexedString(0), "");
  EXPECT_EQ(device->GetIndexedString(256), "");
  EXPECT_EQ(server_->Requests().size(), asked);  // never sent
}

// ReadInfo must not disturb an open device.
TEST_F(VirtualHidDeviceTest, ReadInfoAsksOverItsOwnConnection) {
  Serve();
  auto device = OpenDevice();
  HidAttributes attributes;
  std::string product;
  ASSERT_TRUE(VirtualHidDevice::ReadInfo(path_, attributes, product));
  EXPECT_EQ(attributes.vendor_id, DeviceModel::kVendor);
  EXPECT_EQ(attributes.product_id, DeviceModel::kProduct);
  EXPECT_EQ(attributes.version, DeviceModel::kVersion);
  EXPECT_EQ(product, "Virtual UPS");
  // One control connection belongs to the open device and one to ReadInfo, and afterwards the
  // device still answers on its own connection.
  EXPECT_EQ(server_->ControlConnections(), 2u);
  HidAttributes again;
  EXPECT_EQ(device->GetAttributes(again), HidStatus::kOk);
}

// A written feature report is stored by the model and read back unchanged.
TEST_F(VirtualHidDeviceTest, FeatureReportsRoundTrip) {
  Serve();
  auto device = OpenDevice();
  const Bytes written{0x0C, 0x50};
  ASSERT_EQ(device->SetFeatureReport(written.data(), written.size()), HidStatus::kOk);
  Bytes report;
  ASSERT_EQ(GetFeature(*device, 0x0C, report), HidStatus::kOk);
  EXPECT_EQ(report, written);
  // The request names the report and the room for it, little-endian.
  EXPECT_EQ(server_->Requests().back(), (Bytes{Protocol::kGetFeature, 0x0C, 8, 0}));
  // A room of 300 is encoded as 0x2C, 0x01, because 300 is 0x012C sent low byte first.
  ASSERT_EQ(GetFeature(*device, 0x0D, report, 300), HidStatus::kOk);
  EXPECT_EQ(server_->Requests().back(), (Bytes{Protocol::kGetFeature, 0x0D, 0x2C, 0x01}));
}

// GetInputReport takes the report ID from byte 0 of the buffer, just as GetFeatureReport does.
TEST_F(VirtualHidDeviceTest, GetsInputReportsAndWritesOutputReports) {
  Serve();
  auto device = OpenDevice();
  std::uint8_t buffer[16] = {0x0B};
  std::size_t received = 0;
  ASSERT_EQ(device->GetInputReport(buffer, sizeof buffer, received), HidStatus::kOk);
  EXPECT_EQ(Bytes(buffer, buffer + received), (Bytes{0x0B, 0x01, 0x02}));

  const Bytes output{0x05, 0x01, 0x02};
  ASSERT_EQ(device->WriteOutputReport(output.data(), output.size()), HidStatus::kOk);
  EXPECT_EQ(model_.Output(), output);
}

// Covers the non-blocking read on the interrupt connection.
TEST_F(VirtualHidDeviceTest, ArrivingInputReportsWakeTheInputDescriptor) {
  Serve();
  auto device = OpenDevice();
  std::uint8_t buffer[8] = {};
  std::size_t received = 99;
  // With nothing pending, the read still succeeds and resets the sentinel 99 to 0.
  ASSERT_EQ(device->ReadInputReport(buffer, sizeof buffer, received), HidStatus::kOk);
  EXPECT_EQ(received, 0u);

  // Emit waits for the interrupt connection to register, and the descriptor then becomes readable
  // once the packet arrives.
  ASSERT_TRUE(server_->Emit({Protocol::kInputReport, 0x0B, 0x07}));
  EXPECT_TRUE(WaitReadable(device->GetInputDescriptor()) & POLLIN);
  ASSERT_EQ(device->ReadInputReport(buffer, sizeof buffer, received), HidStatus::kOk);
  EXPECT_EQ(Bytes(buffer, buffer + received), (Bytes{0x0B, 0x07}));

  // Packets that are no input reports are passed over.
  ASSERT_TRUE(server_->Emit({0x42, 0x0B}));
  // A packet of only the type byte is shorter than 2, so it is skipped as well.
  ASSERT_TRUE(server_->Emit({Protocol::kInputReport}));
  ASSERT_TRUE(server_->Emit({Protocol::kInputReport, 0x0B, 0x08}));
  ASSERT_EQ(device->ReadInputReport(buffer, sizeof buffer, received), HidStatus::kOk);
  EXPECT_EQ(Bytes(buffer, buffer + received), (Bytes{0x0B, 0x08}));
  ASSERT_EQ(device->ReadInputReport(buffer, sizeof buffer, received), HidStatus::kOk);
  EXPECT_EQ(received, 0u);
}

// Both kinds of misfit packet are consumed and fail the read without disturbing the packet after
// them.
TEST_F(VirtualHidDeviceTest, DropsInputReportsThatDoNotFit) {
  Serve();
  auto device = OpenDevice();
  std::uint8_t buffer[8] = {};
  std::size_t received = 0;
  // Ten bytes hold a 9-byte report, one more than the 8-byte buffer can take.
  Bytes too_long(10, 0x0B);
  too_long[0] = Protocol::kInputReport;
  // Longer than input_, so MSG_TRUNC returns a length greater than the buffer and the packet is
  // rejected.
  Bytes oversize(Protocol::kMaxPacket + 10, 0x0B);
  oversize[0] = Protocol::kInputReport;
  for (const Bytes& packet : {too_long, oversize}) {
    ASSERT_TRUE(server_->Emit(packet));
    EXPECT_EQ(device->ReadInputReport(buffer, sizeof buffer, received), HidStatus::kFailed) << packet.size();
    EXPECT_EQ(received, 0u);
  }
  ASSERT_TRUE(server_->Emit({Protocol::kInputReport, 0x0B, 0x09}));
  ASSERT_EQ(device->ReadInputReport(buffer, sizeof buffer, received), HidStatus::kOk);
  EXPECT_EQ(Bytes(buffer, buffer + received), (Bytes{0x0B, 0x09}));
}

// A refused request fails, but the device stays usable.
TEST_F(VirtualHidDeviceTest, RefusalsFailWithoutRemovingTheDevice) {
  Serve();
  auto device = OpenDevice();
  Bytes report;
  EXPECT_EQ(GetFeature(*device, 0x77, report), HidStatus::kFailed);
  EXPECT_TRUE(report.empty());
  const Bytes unknown{0x77, 0x01};
  EXPECT_EQ(device->SetFeatureReport(unknown.data(), unknown.size()), HidStatus::kFailed);
  std::uint8_t buffer[8] = {0x77};
  std::size_t received = 0;
  EXPECT_EQ(device->GetInputReport(buffer, sizeof buffer, received), HidStatus::kFailed);

  EXPECT_EQ(GetFeature(*device, 0x0C, report), HidStatus::kOk);
  // Refusals are complete replies, so the control connection is kept and not replaced.
  EXPECT_EQ(server_->ControlConnections(), 1u);
}

// Each case injects one bad reply and checks that the request fails and the following request
// still works.
TEST_F(VirtualHidDeviceTest, MalformedRepliesFailAndTheNextRequestWorks) {
  struct Case {
    const char* name;
    Bytes reply;
    std::uint8_t command;  // kGetFeature (report 0x0C into 4 bytes), kGetInfo or kGetDescriptor
  };
  // Bigger than any packet the client can receive, so Exchange returns kFailed and the control
  // connection is replaced.
  Bytes oversize(Protocol::kMaxPacket + 100, 0);
  const Case cases[] = {
      {"unknown status", {7, 0x0C, 0x01}, Protocol::kGetFeature},
      {"another report", {0, 0x0D, 0x01}, Protocol::kGetFeature},
      {"longer than the buffer", {0, 0x0C, 1, 2, 3, 4}, Protocol::kGetFeature},
      {"no report bytes", {0}, Protocol::kGetFeature},
      {"short identity", {0, 0x34, 0x12, 0x02}, Protocol::kGetInfo},
      {"oversize packet", oversize, Protocol::kGetDescriptor},
  };
  Serve();
  auto device = OpenDevice();
  // The cases share one device, so each one also checks that the damage done by the previous case
  // was undone.
  for (const auto& c : cases) {
    model_.ReplyOnce(c.reply);
    HidStatus status = HidStatus::kOk;
    if (c.command == Protocol::kGetFeature) {
      std::uint8_t buffer[4] = {0x0C, 0xEE, 0xEE, 0xEE};
      std::size_t received = 99;
      status = device->GetFeatureReport(buffer, sizeof buffer, received);
      EXPECT_EQ(received, 0u) << c.name;
    } else if (c.command == Protocol::kGetInfo) {
      HidAttributes attributes;
      status = device->GetAttributes(attributes);
    } else {
      Bytes descriptor;
      status = device->GetReportDescriptor(descriptor);
    }
    EXPECT_EQ(status, HidStatus::kFailed) << c.name;
    Bytes report;
    // Checked after every case: report 0x0C still holds its initial value, so no stale reply was
    // taken for this request.
    EXPECT_EQ(GetFeature(*device, 0x0C, report), HidStatus::kOk) << c.name;
    EXPECT_EQ(report, (Bytes{0x0C, 0x64})) << c.name;
  }
}

// A reply that arrives after the timeout must not be taken as the answer to the next request.
TEST_F(VirtualHidDeviceTest, LateReplyIsNeverTakenForTheNextRequest) {
  Serve();
  auto device = OpenDevice(kShortTimeoutMs);
  // Answered after the client gave up, and just before the next request is
  // served.
  model_.ReplyLateOnce(std::chrono::milliseconds(kShortTimeoutMs + 100), {Protocol::kOk, 0x0C, 0x99});
  Bytes report;
  // The first request times out after 300 ms while the model is still sleeping for 400 ms.
  EXPECT_EQ(GetFeature(*device, 0x0C, report), HidStatus::kFailed);
  // The late 0x99 reply goes out on the dropped connection, while this request is answered on a
  // new one, which the report's value confirms.
  ASSERT_EQ(GetFeature(*device, 0x0C, report), HidStatus::kOk);
  EXPECT_EQ(report, (Bytes{0x0C, 0x64}));
}

// A request that gets no reply fails, and the next request reconnects and succeeds.
TEST_F(VirtualHidDeviceTest, UnansweredRequestFailsAndTheDeviceGoesOn) {
  Serve();
  auto device = OpenDevice(kShortTimeoutMs);
  model_.StaySilentOnce();
  HidAttributes attributes;
  EXPECT_EQ(device->GetAttributes(attributes), HidStatus::kFailed);
  EXPECT_EQ(device->GetAttributes(attributes), HidStatus::kOk);
  EXPECT_EQ(attributes.vendor_id, DeviceModel::kVendor);
}

// Two threads make 200 requests each for different reports, so any crossed reply would show up as
// a mismatch.
TEST_F(VirtualHidDeviceTest, ConcurrentRequestsEachGetTheirOwnReply) {
  Serve();
  auto device = OpenDevice();
  // Counts both failed requests and wrong contents, since either one would mean replies got mixed
  // up.
  auto ask = [&device](std::uint8_t id, const Bytes& expected, int& wrong) {
    for (int i = 0; i < 200; ++i) {
      Bytes report;
      if (GetFeature(*device, id, report) != HidStatus::kOk || report != expected) ++wrong;
    }
  };
  int wrong_c = 0, wrong_d = 0;
  std::thread other([&] { ask(0x0D, {0x0D, 0x01, 0x02}, wrong_d); });
  ask(0x0C, {0x0C, 0x64}, wrong_c);
  other.join();
  EXPECT_EQ(wrong_c, 0);
  EXPECT_EQ(wrong_d, 0);
}

// How the client first learns that the device was unplugged.
enum class FirstNotice { kControlRequest, kInputRead };

// Runs the unplug test once for each way the client can first notice the removal.
class VirtualHidDeviceRemovalTest : public VirtualHidDeviceTest,
                                    public ::testing::WithParamInterface<FirstNotice> {};

// Once unplugged, a device object stays removed even after a new server appears at the same path.
TEST_P(VirtualHidDeviceRemovalTest, UnpluggingRemovesTheDeviceForGood) {
  Serve();
  auto device = OpenDevice();
  Unplug();
  // The hang-up alone makes the interrupt descriptor report events, even though no data has
  // arrived.
  EXPECT_NE(WaitReadable(device->GetInputDescriptor()), 0);

  std::uint8_t buffer[8] = {0x0C};
  std::size_t received = 0;
  HidAttributes attributes;
  // Either a control request failing with a hang-up or an input read seeing one sets removed_.
  if (GetParam() == FirstNotice::kControlRequest) {
    EXPECT_EQ(device->GetAttributes(attributes), HidStatus::kRemoved);
  } else {
    EXPECT_EQ(device->ReadInputReport(buffer, sizeof buffer, received), HidStatus::kRemoved);
  }

  // Plugged in again under the same name: this object stays removed.
  Serve();
  // The new server is up, but every call still returns kRemoved without connecting.
  EXPECT_EQ(device->GetAttributes(attributes), HidStatus::kRemoved);
  Bytes descriptor;
  EXPECT_EQ(device->GetReportDescriptor(descriptor), HidStatus::kRemoved);
  EXPECT_EQ(device->GetFeatureReport(buffer, sizeof buffer, received), HidStatus::kRemoved);
  EXPECT_EQ(device->SetFeatureReport(buffer, 2), HidStatus::kRemoved);
  EXPECT_EQ(device->GetInputReport(buffer, sizeof buffer, received), HidStatus::kRemoved);
  EXPECT_EQ(device->WriteOutputReport(buffer, 2), HidStatus::kRemoved);
  EXPECT_EQ(device->ReadInputReport(buffer, sizeof buffer, received), HidStatus::kRemoved);
  EXPECT_EQ(device->GetIndexedString(1), "");
  // No control connection ever reached the new server.
  EXPECT_EQ(server_->ControlConnections(), 0u);
}

// Expands into one test run for each FirstNotice value.
INSTANTIATE_TEST_SUITE_P(Notices, VirtualHidDeviceRemovalTest,
                         ::testing::Values(FirstNotice::kControlRequest, FirstNotice::kInputRead));

// After a timeout has dropped the control connection, a device that was unplugged in the meantime
// must be seen as removed, not reconnected.
TEST_F(VirtualHidDeviceTest, UnplugAfterATimeoutIsRemovalNotANewConnection) {
  Serve();
  auto device = OpenDevice(kShortTimeoutMs);
  model_.StaySilentOnce();
  Bytes report;
  // The timeout leaves control_ at -1, so the next request has to check the interrupt connection
  // before connecting again.
  EXPECT_EQ(GetFeature(*device, 0x0C, report), HidStatus::kFailed);
  Unplug();
  Serve();
  // The interrupt connection's hang-up is seen first, so no connection reaches the new server.
  EXPECT_EQ(GetFeature(*device, 0x0C, report), HidStatus::kRemoved);
  EXPECT_EQ(server_->ControlConnections(), 0u);
}

// Open and ReadInfo both fail cleanly whenever the path is not a live, listening socket.
TEST_F(VirtualHidDeviceTest, SocketMissingOrStaleFailsToOpen) {
  HidAttributes attributes;
  std::string product;
  // No socket file exists yet, so the connect fails.
  EXPECT_EQ(VirtualHidDevice::Open(path_), nullptr);
  EXPECT_FALSE(VirtualHidDevice::ReadInfo(path_, attributes, product));

  // A socket file left behind by a server that is gone.
  auto stale = sys::ListenLocal(path_, SOCK_SEQPACKET, 1);
  // The listener is closed at once, leaving a socket file that refuses connections.
  ASSERT_TRUE(stale.ok());
  sys::Close(stale.value);
  EXPECT_EQ(VirtualHidDevice::Open(path_), nullptr);
  EXPECT_FALSE(VirtualHidDevice::ReadInfo(path_, attributes, product));
  ::unlink(path_.c_str());

  // A regular file at the path is not a socket, so connecting to it fails.
  std::ofstream(path_) << "not a socket";
  EXPECT_EQ(VirtualHidDevice::Open(path_), nullptr);
  // A 200-character name is longer than a local socket address can hold.
  EXPECT_EQ(VirtualHidDevice::Open(folder_.path() + "/" + std::string(200, 'x')), nullptr);
}

// Reports that cannot fit in one packet, and invalid buffers, are rejected before anything reaches
// the server.
TEST_F(VirtualHidDeviceTest, RejectsReportsTheProtocolCannotCarry) {
  Serve();
  auto device = OpenDevice();
  Bytes huge(Protocol::kMaxPacket, 0x0C);
  // kMaxPacket bytes plus the command byte exceed one packet.
  EXPECT_EQ(device->SetFeatureReport(huge.data(), huge.size()), HidStatus::kFailed);
  EXPECT_EQ(device->WriteOutputReport(huge.data(), huge.size()), HidStatus::kFailed);
  std::size_t received = 0;
  // A null buffer fails in GetReport's checks, so no request is recorded.
  EXPECT_EQ(device->GetFeatureReport(nullptr, 0, received), HidStatus::kFailed);
  EXPECT_TRUE(server_->Requests().empty());
}

}  // namespace
}  // namespace veltrix::hid::posix
