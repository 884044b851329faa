#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hid/operator/HidOperatorImpBase.h"
#include "hid/raw/RawHidDevice.h"
#include "hid/descriptor/ReportDescriptor.h"
#include "hid/operator/posix/CapabilityImp.h"
#include "hid/operator/posix/UsageValueImp.h"
#include "system/Mutex.h"
#include "system/Synchronize.h"
#include "system/ThreadAdaptor.h"

namespace veltrix::device {
class HidDevice;
}

namespace veltrix::hid::posix {

// The operator on a device::HidDevice: the report descriptor parsed by our
// own parser stands in for the HID class library's preparsed data, and the
// device's RawHidDevice does the report I/O.
//
// The worker thread waits on four descriptors: the stop event, the refresh
// request, the raw device's input descriptor and the removed event, with a
// time-out every watch interval (measured from the previous time-out) that
// marks the watched values and requests a refresh. Values watched while the
// device is silent are marked one at a time, `heartbeat_interval_ms` after
// the last input report arrived or the last such mark; while input reports
// cannot be taken they are marked with the watched values. While nothing is
// watched there is no time-out: the worker sleeps until a report arrives or
// it is asked for something. A refresh cycle writes
// the output and feature reports that have values marked for writing, then
// reads the input (when they can be requested) and feature reports marked
// for reading; a failing report is tried `attempts` times in all with a
// pause between tries, and keeps its marks when it still fails so that the
// next refresh tries again.
//
// A device that stops answering must not look connected: the first load at
// Open is bounded by `open_budget_ms` (reports not reached by then stay
// unread, their values unknown), and once open, `lost_after_failed_cycles`
// cycles in a row in which no report read succeeded (a cycle ends at its
// first read that failed all its attempts when nothing has answered yet),
// with no input report arriving meanwhile, count as the device's removal:
// the user's next call sees IsRemoved. With a silence limit (SetSilenceLimit)
// the device also counts as removed once nothing has answered for that long
// (a report read or written, an input report taken, a request refused at
// once rather than timed out); the user's thread sees
// it at its next call even while the worker waits on the device, and a
// Refresh waits no longer. While a limit is set the worker asks the device
// for a report (a heartbeat) after half the limit without an answer.
//
// An input report that cannot be taken (longer than any input report of the
// descriptor, or a failed read) is dropped and counted; the worker keeps
// taking input reports for as long as the device lives, resting for the
// retry pause after `attempts` such failures in a row. When no input report
// has arrived for the heartbeat interval, every value watched while silent
// is read again at once.
//
// Threads: as HidOperator. All device I/O except the attribute and string
// queries runs on the worker thread; report buffers are sized once in Open.
class HidOperatorImp final : public HidOperatorImpBase, private system::ThreadAdaptor {
 public:
  struct Options {
    int watch_interval_ms = 1000;
    int heartbeat_interval_ms = 5000;
    int retry_pause_ms = 1000;
    int attempts = 3;
    int open_budget_ms = 5000;
    int lost_after_failed_cycles = 2;
    // 0: no silence limit until SetSilenceLimit.
    int silence_limit_ms = 0;
  };

  // `device` must be a device::HidDevice that the caller has opened.
  explicit HidOperatorImp(std::shared_ptr<device::Device> device);
  HidOperatorImp(std::shared_ptr<device::Device> device, const Options& options);
  // Stops the worker and waits for it.
  ~HidOperatorImp() override;

  std::string GetIndexedString(const UsageValue& value) override;
  bool Refresh() override;
  bool Commit() override { return Refresh(); }
  bool Watch(UsageValue* value) override;
  bool WatchWhileSilent(UsageValue* value) override;
  bool Open(const IdentityFilter& filter) override;
  bool ReadIdentity(HidAttributes& identity) override;
  bool IsRemoved(bool throw_if_removed) override;
  void OnDeviceRemoved() override;
  void SetSilenceLimit(int milliseconds) override;
  int MillisecondsToSilenceLimit() override;
  // Input reports dropped as malformed since Open; any thread.
  std::uint64_t GetDroppedInputReports() const { return dropped_input_.load(std::memory_order_relaxed); }

 private:
  int Run() override;
  bool BuildValues();
  // One refresh cycle; worker thread.
  void RunCycle();
  bool WriteReport(Report& report);
  bool ReadReport(Report& report);
  void Parse(Report& report, const std::uint8_t* data, std::size_t length);
  // Takes the input reports that have arrived; true when one was taken.
  bool TakeInputReports(short revents);
  // Waits the retry pause; false when stopping or removed meanwhile.
  bool Pause();
  void SetRemoved();
  // The device has answered just now; worker thread.
  void Answered();
  // After a refused transfer asked at `asked_at`: Answered when the refusal
  // came at once. Worker thread.
  void AnsweredIfQuick(std::uint64_t asked_at);
  // Whether the silence limit has passed since the last answer; any thread.
  bool SilentTooLong(std::uint64_t now) const;
  // Marks a report that has answered before, for a heartbeat; false when
  // there is none. Worker thread.
  bool MarkLivenessReport();
  std::vector<std::uint8_t>& Buffer(ReportType type) { return buffers_[TypeIndex(type)]; }

  const Options options_;
  RawHidDevice* raw_ = nullptr;
  std::optional<ReportDescriptor> descriptor_;
  std::vector<std::unique_ptr<CapabilityImp>> capabilities_;
  std::vector<std::unique_ptr<UsageValueImp>> values_;
  std::array<std::vector<std::uint8_t>, kReportTypes> buffers_;
  std::vector<std::uint8_t> arrival_buffer_;

  std::unique_ptr<system::Synchronize> stop_;
  std::unique_ptr<system::Synchronize> refresh_request_;
  std::unique_ptr<system::Synchronize> refresh_done_;
  std::unique_ptr<system::Synchronize> removed_event_;
  std::unique_ptr<system::Mutex> refresh_lock_;
  std::atomic<bool> removed_{false};
  std::atomic<std::uint64_t> requested_{0};
  std::atomic<std::uint64_t> completed_{0};
  bool started_ = false;
  bool input_active_ = false;
  int input_failures_ = 0;
  // While the first load runs: when it must end (boot-time milliseconds).
  std::atomic<std::uint64_t> load_deadline_{0};
  // Whether the first load is over (worker thread).
  std::atomic<bool> loaded_{false};
  int failed_cycles_ = 0;
  int cycle_reads_ = 0;
  int cycle_failures_ = 0;
  bool OverBudget() const;
  std::atomic<std::uint64_t> last_answer_{0};
  std::atomic<int> silence_limit_ms_{0};
  std::atomic<std::uint64_t> dropped_input_{0};
  // While input reports rest after failures: until when (worker thread).
  std::uint64_t input_rest_until_ = 0;
  // A report that answered a read (worker thread).
  Report* liveness_report_ = nullptr;
};

}  // namespace veltrix::hid::posix
