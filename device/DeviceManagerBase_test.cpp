/*
 * Tests the subscription half of DeviceManagerBase through a subclass with empty list operations
 * that exposes MarkStarted and SendNotice. The tests cover ids that do not repeat across managers,
 * kEnumerationComplete for subscribers before and after start, broadcasts in id order through
 * fresh clones, and a notice that subscribes from inside Notify.
 */
#include "device/DeviceManagerBase.h"

#include <gtest/gtest.h>

#include "device/testing/RecordingNotice.h"

namespace veltrix::device {
namespace {

using testing::RecordingNotice;

// Only the subscription half; the list operations are not used here.
class SubscriptionsOnly final : public DeviceManagerBase {
 public:
  using DeviceManagerBase::MarkStarted;
  using DeviceManagerBase::SendNotice;
  // None of these is called by the tests; they only make the class concrete, and Start never
  // reaches MarkStarted.
  bool Start() override { return false; }
  void Stop() override {}
  void OnDeviceChange(const DeviceChange&) override {}
  void Rescan() override {}
  // A view without a lock, since there is no list mutex here.
  DeviceListView GetExaminationDevices() override { return DeviceListView({}); }
  void SelectDevice(const std::shared_ptr<Device>&) override {}
  void ClearSelection() override {}
  void ReleaseDevice(const std::shared_ptr<Device>&) override {}
};

// Subscribes itself again from inside Notify, as a subscriber that reacts to
// a notice by asking for more would.
class Resubscriber final : public DeviceNotice {
 public:
  explicit Resubscriber(DeviceManagerBase& manager, int* new_id) : manager_(manager), new_id_(new_id) {}
  void Notify(int, int kind, const std::shared_ptr<Device>&) override {
    // Subscribe takes the subscription lock, so this would deadlock if SendNotice held that lock
    // while calling notices.
    if (kind == kDeviceAdded) *new_id_ = manager_.Subscribe(RecordingNotice());
  }
  // Every clone keeps the same manager and out-pointer, so the called clone writes the test's
  // variable.
  std::unique_ptr<DeviceNotice> Clone() const override { return std::make_unique<Resubscriber>(manager_, new_id_); }

 private:
  DeviceManagerBase& manager_;
  int* new_id_;
};

TEST(DeviceManagerBaseTest, IdsAreNeverReusedAcrossManagers) {
  SubscriptionsOnly first, second;
  RecordingNotice notice;
  const int a = first.Subscribe(notice);
  EXPECT_TRUE(first.Unsubscribe(a));
  // b > a shows that the freed id a is not handed out again.
  const int b = first.Subscribe(notice);
  // c > b although it comes from another manager: the counter is process-wide.
  const int c = second.Subscribe(notice);
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  EXPECT_FALSE(first.Unsubscribe(a));
  // c belongs to the second manager, so the first does not know it.
  EXPECT_FALSE(first.Unsubscribe(c));
}

TEST(DeviceManagerBaseTest, EnumerationCompleteReachesEarlyAndLateSubscribersOnce) {
  SubscriptionsOnly manager;
  RecordingNotice early, late;
  const int early_id = manager.Subscribe(early);
  EXPECT_TRUE(early.Entries().empty());

  manager.MarkStarted();
  ASSERT_EQ(early.Entries().size(), 1u);
  EXPECT_EQ(early.Entries()[0].id, early_id);
  EXPECT_EQ(early.Entries()[0].kind, DeviceNotice::kEnumerationComplete);

  // Subscribe sees the started flag and notifies on this thread before it returns, so the entry is
  // there at once and early gets nothing more.
  const int late_id = manager.Subscribe(late);
  ASSERT_EQ(late.Entries().size(), 1u);
  EXPECT_EQ(late.Entries()[0].id, late_id);
  EXPECT_EQ(late.Entries()[0].kind, DeviceNotice::kEnumerationComplete);
  EXPECT_EQ(early.Entries().size(), 1u);
}

TEST(DeviceManagerBaseTest, NoticesGoToSubscribersInIdOrderThroughFreshClones) {
  SubscriptionsOnly manager;
  RecordingNotice shared_log;  // both subscriptions write into one log
  const int first = manager.Subscribe(shared_log);
  const int second = manager.Subscribe(shared_log);
  const int gone = manager.Subscribe(shared_log);
  manager.Unsubscribe(gone);
  // Subscribe already cloned the log, so only the clones made by the broadcasts are counted.
  const int clones_before = shared_log.Clones();

  manager.SendNotice(DeviceNotice::kDeviceRemoved, nullptr);
  manager.SendNotice(DeviceNotice::kDeviceAdded, nullptr);

  const auto entries = shared_log.Entries();
  // With gone unsubscribed, 2 notices times 2 subscribers gives 4 entries, each notice in id
  // order.
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].id, first);
  EXPECT_EQ(entries[0].kind, DeviceNotice::kDeviceRemoved);
  EXPECT_EQ(entries[1].id, second);
  EXPECT_EQ(entries[2].id, first);
  EXPECT_EQ(entries[2].kind, DeviceNotice::kDeviceAdded);
  EXPECT_EQ(entries[3].id, second);
  // One fresh clone per recipient per notice: 2 times 2 is 4.
  EXPECT_EQ(shared_log.Clones() - clones_before, 4);
}

TEST(DeviceManagerBaseTest, ANoticeMaySubscribeWhileBeingCalled) {
  SubscriptionsOnly manager;
  int new_id = -1;
  // Subscribe stores a clone, so the temporary Resubscriber may die after this line.
  const int id = manager.Subscribe(Resubscriber(manager, &new_id));
  manager.SendNotice(DeviceNotice::kDeviceAdded, nullptr);
  // The new id comes later from the same counter, so it is greater.
  EXPECT_GT(new_id, id);
}

}  // namespace
}  // namespace veltrix::device
