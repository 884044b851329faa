#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "hid/raw/HidAttributes.h"
#include "hid/descriptor/HidCollection.h"
#include "hid/operator/HidOperator.h"
#include "hid/operator/CollectionNode.h"
#include "hid/operator/Report.h"
#include "hid/operator/SimpleDirty.h"
#include "system/Mutex.h"

namespace veltrix::device {
class Device;
}

namespace veltrix::hid {

// The platform-independent part of the operator: the device, its identity,
// the link-collection modules, the reports by type and ID, the watch set,
// the input flags and the dirty bits that summarise every report. The
// platform part builds modules and reports in Open and does the I/O.
//
// Threads: as HidOperator. The watch set has its own lock; modules and
// reports are built before the worker starts and never change afterwards.
class HidOperatorImpBase : public HidOperator, public SimpleDirty {
 public:
  explicit HidOperatorImpBase(std::shared_ptr<device::Device> device);
  ~HidOperatorImpBase() override;

  UsageValue* FindUsageValue(ReportType type, std::uint16_t usage_page, std::uint16_t usage,
                             const CollectionPath& path) override;
  bool Watch(UsageValue* value) override;
  bool WatchWhileSilent(UsageValue* value) override;
  bool Unwatch(UsageValue* value) override;
  bool IsTopLevel(std::uint16_t usage_page, std::uint16_t usage) override;
  bool CanReadInputReports() override { return can_read_input_reports_; }
  bool CanGetInputReports() override { return can_get_input_reports_; }
  HidAttributes GetIdentity() override { return identity_; }
  void SetChangeHook(InputNotice* hook) override { hook_.store(hook, std::memory_order_release); }

 protected:
  static constexpr std::size_t kReportTypes = 3;
  static std::size_t TypeIndex(ReportType type) { return static_cast<std::size_t>(type); }

  const std::shared_ptr<device::Device>& device() const { return device_; }
  // Builds one node per collection; `collections` as the descriptor lists
  // them (parents before children).
  void BuildModules(const std::vector<HidCollection>& collections);
  CollectionNode* NodeAt(int collection);
  // The report of (type, id), made on first use with the given length.
  Report& FindOrAddReport(ReportType type, std::uint8_t report_id, std::size_t length);
  Report* FindReport(ReportType type, std::uint8_t report_id);
  std::map<std::uint8_t, std::unique_ptr<Report>>& reports(ReportType type) { return reports_[TypeIndex(type)]; }
  // Marks for reading every watched value (with `watched`) and every value
  // watched while the device is silent (with `silent`); worker thread.
  void MarkWatched(bool watched, bool silent);
  // Whether any value is watched every interval; any thread.
  bool HasWatched();
  // Whether any value is watched while the device is silent; any thread.
  bool HasSilentWatched();
  // Tells the hook about a value a parse updated; worker thread.
  void NotifyChanged(UsageValue& value) {
    if (InputNotice* hook = hook_.load(std::memory_order_acquire)) hook->Notify(value);
  }

  HidAttributes identity_;
  bool can_read_input_reports_ = false;
  bool can_get_input_reports_ = true;

 private:
  const std::shared_ptr<device::Device> device_;
  std::vector<std::unique_ptr<CollectionNode>> nodes_;
  std::vector<int> depths_;
  std::array<std::map<std::uint8_t, std::unique_ptr<Report>>, kReportTypes> reports_;
  std::unique_ptr<system::Mutex> watch_lock_;
  std::set<UsageValue*> watched_;
  std::vector<UsageValue*> silent_watched_;
  std::atomic<InputNotice*> hook_{nullptr};
};

}  // namespace veltrix::hid
