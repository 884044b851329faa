#include "search/ExamineConnection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "device/DeviceManagerBase.h"
#include "device/DeviceUsage.h"
#include "system/ScopedLock.h"
#include "system/System.h"
#include "search/testing/ExaminedUps.h"
#include "search/testing/FakeHidDevice.h"

namespace veltrix::search {
namespace {

using device::DeviceKind;
using testing::ExaminedUps;
using testing::FakeHidDevice;

// A device manager whose list the test sets; selection as the real one.
class FakeManager final : public device::DeviceManagerBase {
 public:
  FakeManager() : mutex_(system::System::Instance().CreateMutex()) {}

  std::shared_ptr<FakeHidDevice> Add(DeviceKind kind, const std::string& name, bool openable = true) {
    auto device = std::make_shared<FakeHidDevice>(kind, name, openable);
    system::ScopedLock lock(*mutex_);
    devices_.push_back(device);
    return device;
  }
  void Remove(const std::string& name) {
    system::ScopedLock lock(*mutex_);
    std::erase_if(devices_, [&](const auto& device) { return device->GetName() == name; });
  }
  void Started() { MarkStarted(); }
  std::shared_ptr<device::Device> Selected() {
    system::ScopedLock lock(*mutex_);
    return selected_;
  }

  bool Start() override { return true; }
  void Stop() override {}
  void OnDeviceChange(const device::DeviceChange&) override {}
  void Rescan() override {}
  device::DeviceListView GetExaminationDevices() override {
    system::ScopedLock lock(*mutex_);
    const bool listed = selected_ && std::find(devices_.begin(), devices_.end(), selected_) != devices_.end();
    if (!listed) return device::DeviceListView(*mutex_, devices_);
    std::vector<std::shared_ptr<device::Device>> ordered{selected_};
    for (const auto& device : devices_) {
      if (device != selected_) ordered.push_back(device);
    }
    return device::DeviceListView(*mutex_, std::move(ordered));
  }
  void SelectDevice(const std::shared_ptr<device::Device>& device) override {
    system::ScopedLock lock(*mutex_);
    selected_ = device;
  }
  void ClearSelection() override {
    system::ScopedLock lock(*mutex_);
    selected_.reset();
    ++clears;
  }
  void ReleaseDevice(const std::shared_ptr<device::Device>&) override {}
  bool IsProbeDue(const device::Device& device) override { return !not_due.count(device.GetName()); }
  void NoteProbeResult(const device::Device& device, bool answered) override {
    results[device.GetName()] = answered;
  }

  int clears = 0;
  std::set<std::string> not_due;
  std::map<std::string, bool> results;

 private:
  std::unique_ptr<system::Mutex> mutex_;
  std::vector<std::shared_ptr<device::Device>> devices_;
  std::shared_ptr<device::Device> selected_;
};

// Five probes shaped like the standard ones (four of family 0, then one of
// family 1) whose answers come from a table: which probe indices recognise a
// UPS on which device, and what that UPS's Examine answers. Every call is
// written down; several DeviceExaminers call at once.
class ScriptedProbes {
 public:
  enum class Examine { kSucceed, kFail, kThrow };

  void Recognise(const std::string& device, std::set<int> probes, Examine examine = Examine::kSucceed) {
    std::lock_guard lock(mutex_);
    recognising_[device] = std::move(probes);
    examine_[device] = examine;
  }
  // What the UPS of one probe on `device` answers, instead of the device's.
  void ExamineBy(const std::string& device, int probe, Examine examine) {
    std::lock_guard lock(mutex_);
    examine_by_probe_[{device, probe}] = examine;
  }
  // The probes of `device` wait until Release: a device that is slow to
  // answer, or refuses until its time-outs run out.
  void Hold(const std::string& device) {
    std::lock_guard lock(mutex_);
    held_.insert(device);
  }
  void Release(const std::string& device) {
    {
      std::lock_guard lock(mutex_);
      held_.erase(device);
    }
    released_.notify_all();
  }
  int Probed(const std::string& device) {
    int count = 0;
    for (const auto& call : Calls()) count += call.first == device ? 1 : 0;
    return count;
  }
  std::vector<std::pair<std::string, int>> Calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  bool WasProbed(const std::string& device) {
    for (const auto& call : Calls())
      if (call.first == device) return true;
    return false;
  }

  ExamineConnection::ProbeSet Set() {
    return [this] {
      std::vector<ConnectionProbe> probes;
      for (int index = 0; index < 5; ++index) {
        ConnectionProbe probe;
        probe.index = index;
        probe.family = index < 4 ? device::Device::kSerialProtocolProbes : device::Device::kHidPowerDeviceProbe;
        probe.probe = [this, index](const std::shared_ptr<device::Device>& device, device::ConnectionInfo& info) {
          EXPECT_TRUE(device->IsOpen());
          std::unique_lock lock(mutex_);
          released_.wait(lock, [&] { return held_.count(device->GetName()) == 0; });
          calls_.emplace_back(device->GetName(), index);
          info.model_name = device->GetName() + " by probe " + std::to_string(index);
          info.valid |= device::ConnectionInfo::kModelName;
          return recognising_[device->GetName()].count(index) != 0;
        };
        probe.factory = [this, index](std::shared_ptr<device::Device> device) -> std::unique_ptr<ups::base::UpsBase> {
          Examine examine;
          {
            std::lock_guard lock(mutex_);
            examine = examine_[device->GetName()];
            if (auto by = examine_by_probe_.find({device->GetName(), index}); by != examine_by_probe_.end()) {
              examine = by->second;
            }
          }
          return std::make_unique<ExaminedUps>(std::move(device), index, [examine](const device::ConnectionInfo&) {
            if (examine == Examine::kThrow) throw 0;
            return examine == Examine::kSucceed;
          });
        };
        probes.push_back(std::move(probe));
      }
      return probes;
    };
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::set<int>> recognising_;
  std::map<std::string, Examine> examine_;
  std::map<std::pair<std::string, int>, Examine> examine_by_probe_;
  std::vector<std::pair<std::string, int>> calls_;
  std::set<std::string> held_;
  std::condition_variable released_;
};

int UseCount(const std::shared_ptr<FakeHidDevice>& device) { return device->GetUseCount(); }

// Devices whose examination lost are closed by their DeviceExaminer when it ends,
// which may be after the run returned.
bool ClosedSoon(const std::shared_ptr<FakeHidDevice>& device) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (device->IsOpen() || UseCount(device) != 1) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

class ExamineConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override { manager_.Started(); }

  // Runs one examination; the UPS it made, as the fake type, or null.
  std::unique_ptr<ExaminedUps> Run() {
    std::unique_ptr<ups::base::Ups> ups = examination_.Run();
    if (!ups) return nullptr;
    auto* examined = dynamic_cast<ExaminedUps*>(ups.get());
    EXPECT_NE(examined, nullptr);
    ups.release();
    return std::unique_ptr<ExaminedUps>(examined);
  }

  FakeManager manager_;
  ScriptedProbes probes_;
  ExamineConnection examination_{manager_, probes_.Set()};
};

TEST_F(ExamineConnectionTest, TheUsbSideComesFirstAndThePassingDeviceWins) {
  auto port = manager_.Add(DeviceKind::kSerialPort, "ttyS0");
  auto first = manager_.Add(DeviceKind::kHidPowerDevice, "UPS A");
  auto bridge = manager_.Add(DeviceKind::kUsbSerialBridge, "Bridge");
  auto second = manager_.Add(DeviceKind::kHidPowerDevice, "UPS B");
  probes_.Recognise("ttyS0", {0});
  probes_.Recognise("UPS A", {4});
  probes_.Recognise("Bridge", {1}, ScriptedProbes::Examine::kFail);

  auto ups = Run();
  ASSERT_NE(ups, nullptr);
  EXPECT_EQ(ups->MadeBy(), 4);
  EXPECT_EQ(ups->ExaminedDevice(), first);
  EXPECT_EQ(ups->Info().model_name, "UPS A by probe 4");
  EXPECT_EQ(manager_.Selected(), first);
  // The winner stays open for its UPS; the others are closed again.
  EXPECT_TRUE(first->IsOpen());
  EXPECT_EQ(UseCount(first), 2);
  for (const auto& other : {bridge, second, port}) EXPECT_TRUE(ClosedSoon(other)) << other->GetName();
  EXPECT_FALSE(probes_.WasProbed("ttyS0"));
  EXPECT_EQ(examination_.GetPoolSize(), 3u);
}

TEST_F(ExamineConnectionTest, AGoneDeviceAwaitingReleaseIsNotExaminedAndHidesNothing) {
  // Unplugged while its UPS still held it open, then plugged in again: the
  // old entry (same name, not present) stays in the list until released.
  auto gone = manager_.Add(DeviceKind::kHidPowerDevice, "UPS");
  gone->MarkRemoved();
  auto back = manager_.Add(DeviceKind::kHidPowerDevice, "UPS");
  probes_.Recognise("UPS", {4});
  auto ups = Run();
  ASSERT_NE(ups, nullptr);
  EXPECT_EQ(ups->ExaminedDevice(), back);
  EXPECT_FALSE(gone->IsOpen());
}

TEST_F(ExamineConnectionTest, WithinADeviceTheEarlierProbeWins) {
  manager_.Add(DeviceKind::kUsbSerialBridge, "Bridge");
  probes_.Recognise("Bridge", {1, 2, 3});
  auto ups = Run();
  ASSERT_NE(ups, nullptr);
  EXPECT_EQ(ups->MadeBy(), 1);
  EXPECT_EQ(ups->Info().model_name, "Bridge by probe 1");
}

TEST_F(ExamineConnectionTest, SerialPortsAreExaminedWhenNoUsbDeviceAnswers) {
  manager_.Add(DeviceKind::kHidPowerDevice, "Silent UPS");
  auto contact = manager_.Add(DeviceKind::kSerialPort, "ttyS0");
  auto slower = manager_.Add(DeviceKind::kSerialPort, "ttyS1");
  probes_.Recognise("ttyS0", {3});
  probes_.Recognise("ttyS1", {0});
  // The first port to pass wins; ttyS1 answers only after the search, so
  // that the winner does not depend on which examiner thread runs first.
  probes_.Hold("ttyS1");

  auto ups = Run();
  probes_.Release("ttyS1");
  ASSERT_NE(ups, nullptr);
  EXPECT_EQ(ups->ExaminedDevice(), contact);
  EXPECT_EQ(ups->MadeBy(), 3);
  EXPECT_EQ(manager_.Selected(), contact);
  EXPECT_TRUE(ClosedSoon(slower));
}

TEST_F(ExamineConnectionTest, OnlyDuePortsAreProbedAndEachOutcomeGoesToTheManager) {
  manager_.Add(DeviceKind::kHidPowerDevice, "Silent UPS");
  auto console = manager_.Add(DeviceKind::kSerialPort, "ttyS0");  // a console: no answer
  manager_.Add(DeviceKind::kSerialPort, "ttyS1");                 // resting after earlier silence
  manager_.Add(DeviceKind::kSerialPort, "ttyS2", false);          // held by another program
  manager_.Add(DeviceKind::kSerialPort, "ttyUSB0");               // the UPS
  manager_.not_due = {"ttyS1"};
  probes_.Recognise("ttyUSB0", {0});
  // The UPS answers once the console is probed and its port closed again
  // (its outcome noted): the first pass would otherwise cut it short.
  probes_.Hold("ttyUSB0");
  std::thread answer([&] {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!probes_.WasProbed("ttyS0") && std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ClosedSoon(console);
    probes_.Release("ttyUSB0");
  });

  auto ups = Run();
  answer.join();
  ASSERT_NE(ups, nullptr);
  EXPECT_FALSE(probes_.WasProbed("ttyS1"));
  EXPECT_EQ(manager_.results,
            (std::map<std::string, bool>{{"ttyS0", false}, {"ttyS2", false}, {"ttyUSB0", true}}));
}

TEST_F(ExamineConnectionTest, EachKindMeetsOnlyTheProbesOfItsFamily) {
  manager_.Add(DeviceKind::kUsbSerialBridge, "Bridge");
  manager_.Add(DeviceKind::kUsbSerialBridgeOld, "Old bridge");
  manager_.Add(DeviceKind::kHidPowerDevice, "HID UPS");
  manager_.Add(DeviceKind::kSerialPort, "ttyUSB0");
  EXPECT_EQ(Run(), nullptr);

  std::map<std::string, std::set<int>> probed;
  for (const auto& [device, probe] : probes_.Calls()) probed[device].insert(probe);
  EXPECT_EQ(probed["Bridge"], (std::set<int>{0, 1, 2, 3}));
  EXPECT_EQ(probed["Old bridge"], (std::set<int>{0, 1, 2, 3}));
  EXPECT_EQ(probed["HID UPS"], (std::set<int>{4}));
  EXPECT_EQ(probed["ttyUSB0"], (std::set<int>{0, 1, 2, 3}));
}

// The device connected last (selected, remembered by name) is examined
// first, but hides no other: when it fails, or another device took its name,
// a device that passes is taken in the same run.
TEST_F(ExamineConnectionTest, APreferredDeviceThatFailsHidesNoOther) {
  auto first = manager_.Add(DeviceKind::kHidPowerDevice, "UPS A");
  auto preferred = manager_.Add(DeviceKind::kHidPowerDevice, "UPS B");
  probes_.Recognise("UPS A", {4});
  probes_.Recognise("UPS B", {4}, ScriptedProbes::Examine::kFail);
  manager_.SelectDevice(preferred);

  auto ups = Run();
  ASSERT_NE(ups, nullptr);
  EXPECT_EQ(ups->ExaminedDevice(), first);
  EXPECT_EQ(manager_.Selected(), first);
  EXPECT_TRUE(ClosedSoon(preferred));
}

TEST_F(ExamineConnectionTest, AUpsThatThrowsWhileExaminedIsDroppedAndItsDeviceClosed) {
  auto device = manager_.Add(DeviceKind::kHidPowerDevice, "Vanishing UPS");
  probes_.Recognise("Vanishing UPS", {4}, ScriptedProbes::Examine::kThrow);
  EXPECT_EQ(Run(), nullptr);
  EXPECT_FALSE(device->IsOpen());
  EXPECT_EQ(UseCount(device), 1);
  EXPECT_EQ(manager_.Selected(), nullptr);
}

TEST_F(ExamineConnectionTest, DevicesThatDoNotOpenAreSkippedAndThePoolNeverShrinks) {
  manager_.Add(DeviceKind::kHidPowerDevice, "Locked", /*openable=*/false);
  manager_.Add(DeviceKind::kHidPowerDevice, "A");
  manager_.Add(DeviceKind::kHidPowerDevice, "B");
  manager_.Add(DeviceKind::kSerialPort, "ttyS0");
  EXPECT_EQ(Run(), nullptr);
  EXPECT_FALSE(probes_.WasProbed("Locked"));
  EXPECT_EQ(examination_.GetPoolSize(), 2u);

  manager_.Remove("A");
  manager_.Remove("B");
  auto last = manager_.Add(DeviceKind::kHidPowerDevice, "C");
  probes_.Recognise("C", {4});
  auto ups = Run();
  ASSERT_NE(ups, nullptr);
  EXPECT_EQ(ups->ExaminedDevice(), last);
  EXPECT_EQ(examination_.GetPoolSize(), 2u);
}

TEST_F(ExamineConnectionTest, ADeviceThatFailsItsExaminationHidesNoLaterOne) {
  for (auto failure : {ScriptedProbes::Examine::kFail, ScriptedProbes::Examine::kThrow}) {
    FakeManager manager;
    manager.Started();
    ScriptedProbes probes;
    ExamineConnection examination(manager, probes.Set());
    auto broken = manager.Add(DeviceKind::kHidPowerDevice, "A broken");
    auto ups_device = manager.Add(DeviceKind::kHidPowerDevice, "B UPS");
    probes.Recognise("A broken", {4}, failure);
    probes.Recognise("B UPS", {4});

    std::unique_ptr<ups::base::Ups> ups = examination.Run();
    ASSERT_NE(ups, nullptr);
    EXPECT_EQ(static_cast<ExaminedUps&>(*ups).ExaminedDevice(), ups_device);
    EXPECT_EQ(manager.Selected(), ups_device);
    EXPECT_TRUE(ClosedSoon(broken));
  }
}

TEST_F(ExamineConnectionTest, OfTwoPassingDevicesOneWinsAndTheOtherIsClosed) {
  auto first = manager_.Add(DeviceKind::kHidPowerDevice, "UPS A");
  auto second = manager_.Add(DeviceKind::kHidPowerDevice, "UPS B");
  probes_.Recognise("UPS A", {4});
  probes_.Recognise("UPS B", {4});
  auto ups = Run();
  ASSERT_NE(ups, nullptr);
  auto winner = ups->ExaminedDevice() == first ? first : second;
  auto loser = winner == first ? second : first;
  EXPECT_EQ(manager_.Selected(), winner);
  EXPECT_EQ(UseCount(winner), 2);
  EXPECT_TRUE(ClosedSoon(loser));
}

TEST_F(ExamineConnectionTest, WhenTheFirstRecognisingKindFailsTheNextKindOfTheDeviceIsExamined) {
  manager_.Add(DeviceKind::kUsbSerialBridge, "Bridge");
  probes_.Recognise("Bridge", {1, 3});
  probes_.ExamineBy("Bridge", 1, ScriptedProbes::Examine::kFail);
  auto ups = Run();
  ASSERT_NE(ups, nullptr);
  EXPECT_EQ(ups->MadeBy(), 3);
}

// A device that fails is left out for a back-off that doubles up to its
// longest; a pass, or the device leaving the list, starts it afresh.
// An examination with back-offs of 1 s doubling up to 4 s, on a clock the
// test sets.
class ExamineConnectionBackoffTest : public ::testing::Test {
 protected:
  void SetUp() override { manager.Started(); }

  FakeManager manager;
  ScriptedProbes probes;
  std::int64_t now = 0;
  ExamineConnection examination{manager, probes.Set(), ExamineConnection::Options{1000, 4000, [this] { return now; }}};
};

TEST_F(ExamineConnectionBackoffTest, AFailingDeviceIsTriedAgainAfterADoublingBackoff) {
  auto broken = manager.Add(DeviceKind::kHidPowerDevice, "Broken");
  probes.Recognise("Broken", {4}, ScriptedProbes::Examine::kFail);

  struct Step {
    std::int64_t at;
    bool examined;
  };
  // Failures at 0, 1000, 3000, 7000, 11000: waits of 1, 2, 4, 4 s.
  const Step steps[] = {{0, true},     {1, false},     {999, false},   {1000, true},   {2999, false},
                        {3000, true},  {6999, false},  {7000, true},   {10999, false}, {11000, true}};
  int expected = 0;
  for (const Step& step : steps) {
    now = step.at;
    EXPECT_EQ(examination.Run(), nullptr);
    expected += step.examined ? 1 : 0;
    EXPECT_EQ(probes.Probed("Broken"), expected) << "at " << step.at;
    EXPECT_FALSE(broken->IsOpen());
  }

  // It passes once: its back-off is forgotten, a new failure waits 1 s.
  now = 15000;
  probes.Recognise("Broken", {4}, ScriptedProbes::Examine::kSucceed);
  std::unique_ptr<ups::base::Ups> ups = examination.Run();
  ASSERT_NE(ups, nullptr);
  ups.reset();
  manager.ClearSelection();
  probes.Recognise("Broken", {4}, ScriptedProbes::Examine::kFail);
  now = 16000;
  EXPECT_EQ(examination.Run(), nullptr);
  now = 17000;
  EXPECT_EQ(examination.Run(), nullptr);
  EXPECT_EQ(probes.Probed("Broken"), expected + 3);

  // Plugged in again: a new device, examined at once.
  manager.Remove("Broken");
  broken.reset();
  manager.Add(DeviceKind::kHidPowerDevice, "Broken");
  now = 17001;
  EXPECT_EQ(examination.Run(), nullptr);
  EXPECT_EQ(probes.Probed("Broken"), expected + 4);
}

// A device listed first whose examination takes long (it refuses every
// request until its time-outs run out, or is merely slow) does not delay the
// one behind it: that one wins at once. The slow one is closed when its
// examination ends; it is not examined again while that runs, and its
// outcome counts at the next run: a failure is backed off, a late pass is not.
TEST_F(ExamineConnectionBackoffTest, ASlowDeviceDoesNotDelayALaterOneThatPasses) {
  for (auto late : {ScriptedProbes::Examine::kFail, ScriptedProbes::Examine::kSucceed}) {
    SCOPED_TRACE(late == ScriptedProbes::Examine::kFail ? "fails late" : "passes late");
    FakeManager manager;
    manager.Started();
    ScriptedProbes probes;
    std::int64_t clock = 0;
    ExamineConnection examination{manager, probes.Set(), ExamineConnection::Options{1000, 4000, [&] { return clock; }}};
    auto slow = manager.Add(DeviceKind::kHidPowerDevice, "A slow");
    auto good = manager.Add(DeviceKind::kHidPowerDevice, "B UPS");
    probes.Recognise("A slow", {4}, late);
    probes.Recognise("B UPS", {4});
    probes.Hold("A slow");

    auto run = std::async(std::launch::async, [&] { return examination.Run(); });
    const bool returned = run.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    probes.Release("A slow");  // a run that waited for it ends now
    ASSERT_TRUE(returned) << "the run waited for the slow device";
    std::unique_ptr<ups::base::Ups> ups = run.get();
    ASSERT_NE(ups, nullptr);
    EXPECT_EQ(static_cast<ExaminedUps&>(*ups).ExaminedDevice(), good);
    EXPECT_EQ(manager.Selected(), good);
    EXPECT_TRUE(ClosedSoon(slow));
    ups.reset();
    manager.ClearSelection();

    // The next run takes the slow device's outcome into account.
    manager.Remove("B UPS");
    clock = 500;
    EXPECT_EQ(examination.Run() != nullptr, late == ScriptedProbes::Examine::kSucceed);
    EXPECT_EQ(probes.Probed("A slow"), late == ScriptedProbes::Examine::kFail ? 1 : 2);
  }
}

// While an abandoned examination still runs, its device is left out.
TEST_F(ExamineConnectionBackoffTest, ADeviceStillUnderAnAbandonedExaminationIsLeftOut) {
  auto slow = manager.Add(DeviceKind::kHidPowerDevice, "A slow");
  manager.Add(DeviceKind::kHidPowerDevice, "B UPS");
  probes.Recognise("A slow", {4});
  probes.Recognise("B UPS", {4});
  probes.Hold("A slow");
  std::unique_ptr<ups::base::Ups> ups = examination.Run();
  ASSERT_NE(ups, nullptr);
  ups.reset();
  manager.ClearSelection();
  manager.Remove("B UPS");
  EXPECT_EQ(examination.Run(), nullptr);
  EXPECT_TRUE(slow->IsOpen());
  probes.Release("A slow");
  EXPECT_TRUE(ClosedSoon(slow));
  EXPECT_EQ(probes.Probed("A slow"), 1);
  EXPECT_EQ(examination.GetPoolSize(), 2u);
}

// A device that is not a UPS at all (no probe recognises it) is no failed
// UPS: it is probed on every run.
TEST_F(ExamineConnectionBackoffTest, ADeviceNoProbeRecognisesIsNotBackedOff) {
  manager.Add(DeviceKind::kHidPowerDevice, "Other");
  EXPECT_EQ(examination.Run(), nullptr);
  EXPECT_EQ(examination.Run(), nullptr);
  EXPECT_EQ(probes.Probed("Other"), 2);
}

TEST(ExamineConnectionStartTest, AnExaminationWaitsUntilTheManagerHasListedTheDevices) {
  FakeManager manager;
  ScriptedProbes probes;
  manager.Add(DeviceKind::kHidPowerDevice, "UPS");
  probes.Recognise("UPS", {4});
  ExamineConnection examination(manager, probes.Set());

  std::atomic<bool> finished{false};
  std::unique_ptr<ups::base::Ups> ups;
  std::thread searcher([&] {
    ups = examination.Run();
    finished = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(finished);
  EXPECT_FALSE(probes.WasProbed("UPS"));
  manager.Started();
  searcher.join();
  EXPECT_NE(ups, nullptr);
}

}  // namespace
}  // namespace veltrix::search
