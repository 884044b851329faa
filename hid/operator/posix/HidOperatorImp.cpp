#include "hid/operator/posix/HidOperatorImp.h"

#include <poll.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <utility>

#include "device/HidDevice.h"
#include "hid/operator/DeviceRemovedError.h"
#include "hid/raw/MakerVendor.h"
#include "system/ScopedLock.h"
#include "system/System.h"
#include "system/posix/Syscall.h"
#include "system/DebugLogger.h"

namespace veltrix::hid {

// static
std::unique_ptr<HidOperator> HidOperator::Create(std::shared_ptr<device::Device> device) {
  return std::make_unique<posix::HidOperatorImp>(std::move(device));
}

namespace posix {
namespace {

namespace sys = system::posix::sys;

// The maker's product that answers requested input reports wrongly.
constexpr std::uint16_t kNoGetInputProduct = 0x0005;
constexpr std::uint16_t kNoGetInputVersion = 0x0400;
// A refused transfer that came back within this time was answered.
constexpr std::uint64_t kQuickRefusalMilliseconds = 250;

int Descriptor(system::Synchronize& event) { return event.GetWaitable()->GetWaitDescriptor(); }

bool Readable(const pollfd& fd) { return fd.fd >= 0 && (fd.revents & POLLIN) != 0; }

}  // namespace

HidOperatorImp::HidOperatorImp(std::shared_ptr<device::Device> device)
    : HidOperatorImp(std::move(device), Options{}) {}

HidOperatorImp::HidOperatorImp(std::shared_ptr<device::Device> device, const Options& options)
    : HidOperatorImpBase(std::move(device)), options_(options) {
  silence_limit_ms_ = std::max(options.silence_limit_ms, 0);
  auto& system = system::System::Instance();
  stop_ = system.CreateSynchronize(false);
  refresh_request_ = system.CreateSynchronize(true);
  refresh_done_ = system.CreateSynchronize(true);
  removed_event_ = system.CreateSynchronize(false);
  refresh_lock_ = system.CreateMutex();
  // Input reports can be requested on demand unless Open finds the one
  // product that answers such requests wrongly.
  can_get_input_reports_ = true;
}

HidOperatorImp::~HidOperatorImp() {
  stop_->Set();
  if (started_) GetThread().Wait(-1);
}

bool HidOperatorImp::Open(const IdentityFilter& filter) {
  auto* hid_device = dynamic_cast<device::HidDevice*>(device().get());
  if (hid_device == nullptr || started_) return false;
  raw_ = hid_device->GetRawDevice();
  if (raw_ == nullptr) return false;

  // 1. Identity.
  if (raw_->GetAttributes(identity_) != HidStatus::kOk) return false;
  if ((filter.vendor_id != -1 && filter.vendor_id != identity_.vendor_id) ||
      (filter.product_id != -1 && filter.product_id != identity_.product_id) ||
      (filter.version != -1 && filter.version != identity_.version)) {
    return false;
  }

  // 2. The descriptor in place of the preparsed data.
  std::vector<std::uint8_t> bytes;
  if (raw_->GetReportDescriptor(bytes) != HidStatus::kOk) return false;
  descriptor_ = ReportDescriptor::Parse(bytes, nullptr);
  if (!descriptor_) return false;

  // 3-5. Buffers, modules, capabilities, reports and values.
  if (!BuildValues()) return false;

  // 6. Arriving input reports can be taken when the device has input
  // reports and gives a descriptor to wait on.
  can_read_input_reports_ = descriptor_->MaxReportLength(ReportType::kInput) > 0 && raw_->GetInputDescriptor() >= 0;
  input_active_ = can_read_input_reports_;

  // 8. The product that must not be asked for input reports.
  if (identity_.vendor_id == MakerVendor::Get() && identity_.product_id == kNoGetInputProduct &&
      identity_.version == kNoGetInputVersion) {
    can_get_input_reports_ = false;
  }

  // 9. Load everything once.
  if (can_get_input_reports_) {
    for (auto& [id, report] : reports(ReportType::kInput)) {
      for (UsageValue* value : report->values()) value->MarkForReading();
    }
  }
  for (auto& [id, report] : reports(ReportType::kFeature)) {
    for (UsageValue* value : report->values()) value->MarkForReading();
  }

  // 10. Start the worker and refresh.
  if (stop_ == nullptr || refresh_request_ == nullptr || refresh_done_ == nullptr || removed_event_ == nullptr) {
    return false;
  }
  load_deadline_ = sys::BootTimeMilliseconds() + static_cast<std::uint64_t>(std::max(options_.open_budget_ms, 0));
  if (!StartThread()) return false;
  started_ = true;
  const bool refreshed = Refresh();
  load_deadline_ = 0;
  // What the first load could not read stays unknown; from now on only
  // watched values and those asked for are read, so that a report the
  // device always refuses is not asked for again every second.
  for (auto& [id, report] : reports(ReportType::kInput)) report->TakeDirty(kInputRead);
  for (auto& [id, report] : reports(ReportType::kFeature)) report->TakeDirty(kFeatureRead);
  // The silence is counted from the end of the first load.
  last_answer_ = sys::BootTimeMilliseconds();
  loaded_ = true;
  // The worker plans its heartbeat now that the load is over.
  if (silence_limit_ms_.load() > 0) refresh_request_->Set();
  return refreshed;
}

bool HidOperatorImp::OverBudget() const {
  const std::uint64_t deadline = load_deadline_.load(std::memory_order_acquire);
  return deadline != 0 && sys::BootTimeMilliseconds() >= deadline;
}

bool HidOperatorImp::BuildValues() {
  const ReportDescriptor& descriptor = *descriptor_;
  for (ReportType type : {ReportType::kInput, ReportType::kOutput, ReportType::kFeature}) {
    Buffer(type).assign(std::max<std::size_t>(1, descriptor.MaxReportLength(type)), 0);
  }
  arrival_buffer_.assign(Buffer(ReportType::kInput).size(), 0);
  BuildModules(descriptor.collections());

  for (const HidField& field : descriptor.fields()) {
    CollectionNode* module = NodeAt(field.collection);
    // A field outside every collection cannot be found by a path; it is left
    // out, which also keeps it out of report building (it then reads 0).
    if (module == nullptr) continue;
    auto capability = std::make_unique<CapabilityImp>(field);
    Report& report =
        FindOrAddReport(field.type, field.report_id, descriptor.ReportLength(field.type, field.report_id));
    std::vector<std::uint16_t> usages;
    if (!field.variable) {
      // An array field: its selectable usages.
      if (field.is_range) {
        for (std::uint32_t u = field.usage_min; u <= field.usage_max; ++u) usages.push_back(static_cast<std::uint16_t>(u));
      } else if (!field.usages.empty()) {
        usages = field.usages;
      } else {
        usages.push_back(field.usage);
      }
    } else if (field.is_range) {
      // A range over slots: one usage per slot, as many as there are slots.
      for (std::uint32_t u = field.usage_min; u <= field.usage_max && usages.size() < field.report_count; ++u) {
        usages.push_back(static_cast<std::uint16_t>(u));
      }
    } else {
      usages.push_back(field.usage);
    }
    for (std::size_t i = 0; i < usages.size(); ++i) {
      auto value = std::make_unique<UsageValueImp>(*capability, usages[i], i, *module, report);
      module->AddValue(value.get());
      report.AddValue(value.get());
      values_.push_back(std::move(value));
    }
    capabilities_.push_back(std::move(capability));
  }
  return true;
}

bool HidOperatorImp::ReadIdentity(HidAttributes& identity) {
  if (raw_ == nullptr || IsRemoved(false)) return false;
  const HidStatus status = raw_->GetAttributes(identity);
  if (status == HidStatus::kRemoved) SetRemoved();
  return status == HidStatus::kOk;
}

std::string HidOperatorImp::GetIndexedString(const UsageValue& value) {
  if (raw_ == nullptr || IsRemoved(false)) return std::string();
  const std::int32_t index = value.GetPhysicalValue();
  // Index 0 names the language table, not a string.
  if (index <= 0 || index > 255) return std::string();
  return raw_->GetIndexedString(index);
}

bool HidOperatorImp::IsRemoved(bool throw_if_removed) {
  bool removed = removed_.load(std::memory_order_acquire);
  if (!removed && !device()->IsPresent()) {
    // The device manager has marked the device gone.
    SetRemoved();
    removed = true;
  }
  if (!removed && SilentTooLong(sys::BootTimeMilliseconds())) {
    system::DebugLogger::Instance().Log("HidOperator: no answer for " + std::to_string(silence_limit_ms_.load()) +
                                         " ms, the device counts as lost");
    SetRemoved();
    removed = true;
  }
  if (removed && throw_if_removed) throw DeviceRemovedError();
  return removed;
}

void HidOperatorImp::OnDeviceRemoved() { SetRemoved(); }

void HidOperatorImp::SetSilenceLimit(int milliseconds) {
  const int limit = std::max(milliseconds, 0);
  if (silence_limit_ms_.exchange(limit, std::memory_order_acq_rel) == limit) return;
  // The worker plans its heartbeat anew.
  if (started_) refresh_request_->Set();
}

int HidOperatorImp::MillisecondsToSilenceLimit() {
  const int limit = silence_limit_ms_.load(std::memory_order_acquire);
  if (limit <= 0 || !loaded_.load(std::memory_order_acquire)) return -1;
  if (removed_.load(std::memory_order_acquire)) return 0;
  const std::uint64_t now = sys::BootTimeMilliseconds();
  const std::uint64_t last = last_answer_.load(std::memory_order_acquire);
  const std::uint64_t silent = now > last ? now - last : 0;
  return silent >= static_cast<std::uint64_t>(limit) ? 0 : limit - static_cast<int>(silent);
}

void HidOperatorImp::Answered() { last_answer_.store(sys::BootTimeMilliseconds(), std::memory_order_release); }

void HidOperatorImp::AnsweredIfQuick(std::uint64_t asked_at) {
  // A refusal that comes at once is an answer too: the device is there and
  // responds. One that took long is the time-out of a device that did not.
  if (sys::BootTimeMilliseconds() - asked_at < kQuickRefusalMilliseconds) Answered();
}

bool HidOperatorImp::SilentTooLong(std::uint64_t now) const {
  const int limit = silence_limit_ms_.load(std::memory_order_acquire);
  if (limit <= 0 || !loaded_.load(std::memory_order_acquire)) return false;
  const std::uint64_t last = last_answer_.load(std::memory_order_acquire);
  return now > last && now - last > static_cast<std::uint64_t>(limit);
}

bool HidOperatorImp::MarkLivenessReport() {
  if (liveness_report_ == nullptr) return false;
  for (UsageValue* value : liveness_report_->values()) value->MarkForReading();
  return true;
}

void HidOperatorImp::SetRemoved() {
  if (removed_.exchange(true, std::memory_order_acq_rel)) return;
  removed_event_->Set();
  refresh_done_->Set();
}

bool HidOperatorImp::Refresh() {
  if (!started_ || IsRemoved(false)) return false;
  system::ScopedLock lock(*refresh_lock_);
  // A ticket tells our cycle from one that was already running when we
  // asked: only a cycle that started after the request has done our work.
  const std::uint64_t ticket = requested_.fetch_add(1, std::memory_order_acq_rel) + 1;
  refresh_request_->Set();
  pollfd fds[2] = {{Descriptor(*refresh_done_), POLLIN, 0}, {Descriptor(*removed_event_), POLLIN, 0}};
  while (completed_.load(std::memory_order_acquire) < ticket) {
    if (removed_.load(std::memory_order_acquire)) return false;
    // A worker stuck on a device that no longer answers is not waited for
    // beyond the silence limit.
    int timeout = -1;
    if (const int limit = silence_limit_ms_.load(std::memory_order_acquire); limit > 0 && loaded_) {
      const std::uint64_t now = sys::BootTimeMilliseconds();
      if (IsRemoved(false)) return false;
      const std::uint64_t until = last_answer_.load(std::memory_order_acquire) + static_cast<std::uint64_t>(limit) + 1;
      timeout = until > now ? static_cast<int>(std::min<std::uint64_t>(until - now, INT_MAX)) : 0;
    }
    if (!sys::Poll(fds, 2, timeout).ok()) return false;
    if (Readable(fds[0])) refresh_done_->GetWaitable()->Acquire();
  }
  return !removed_.load(std::memory_order_acquire);
}

bool HidOperatorImp::Watch(UsageValue* value) {
  if (!HidOperatorImpBase::Watch(value)) return false;
  // A worker sleeping without a time-out plans its re-reads again; the
  // extra cycle finds nothing to do.
  if (started_) refresh_request_->Set();
  return true;
}

bool HidOperatorImp::WatchWhileSilent(UsageValue* value) {
  if (!HidOperatorImpBase::WatchWhileSilent(value)) return false;
  if (started_) refresh_request_->Set();
  return true;
}

int HidOperatorImp::Run() {
  const auto interval = static_cast<std::uint64_t>(options_.watch_interval_ms);
  const auto heartbeat_interval = static_cast<std::uint64_t>(std::max(options_.heartbeat_interval_ms, 1));
  std::uint64_t deadline = sys::BootTimeMilliseconds() + interval;
  // The last sign of life: an arriving input report, or the last heartbeat.
  std::uint64_t heard = sys::BootTimeMilliseconds();
  // When the device was last asked for a liveness report.
  std::uint64_t asked = 0;
  for (;;) {
    const bool removed = removed_.load(std::memory_order_acquire);
    const bool silent_watch = HasSilentWatched();
    const int limit = silence_limit_ms_.load(std::memory_order_acquire);
    // Without arriving input reports nothing tells of a change: the values
    // watched while silent are re-read every interval as well.
    const bool watching = HasWatched() || (silent_watch && !input_active_);
    const bool heartbeat = silent_watch && input_active_ && !removed;
    // Under a silence limit, a device that has not answered for half of it
    // is asked for a report, so that a quiet device is told from a hung one
    // before the limit runs out.
    const bool liveness = limit > 0 && !removed && loaded_.load(std::memory_order_acquire);
    const std::uint64_t liveness_interval = static_cast<std::uint64_t>(std::max(limit / 2, 1));
    const std::uint64_t now = sys::BootTimeMilliseconds();
    const bool input_resting = now < input_rest_until_;
    pollfd fds[4] = {
        {Descriptor(*stop_), POLLIN, 0},
        {Descriptor(*refresh_request_), POLLIN, 0},
        // A removed device's descriptor stays ready; it is no longer watched.
        {removed || !input_active_ || input_resting ? -1 : raw_->GetInputDescriptor(), POLLIN, 0},
        {removed ? -1 : Descriptor(*removed_event_), POLLIN, 0},
    };
    std::uint64_t wake = watching ? deadline : UINT64_MAX;
    if (heartbeat) wake = std::min(wake, heard + heartbeat_interval);
    if (liveness) wake = std::min(wake, std::max(last_answer_.load(), asked) + liveness_interval);
    if (input_resting) wake = std::min(wake, input_rest_until_);
    int timeout = -1;
    if (wake != UINT64_MAX) timeout = wake > now ? static_cast<int>(std::min<std::uint64_t>(wake - now, INT_MAX)) : 0;
    if (!sys::Poll(fds, 4, timeout).ok()) return 1;

    if (Readable(fds[0])) break;
    if (fds[2].fd >= 0 && fds[2].revents != 0 && TakeInputReports(fds[2].revents)) {
      heard = sys::BootTimeMilliseconds();
    }
    // What this thread marks itself is read in this same turn, not through
    // its own request signal and another poll.
    bool cycle = false;
    const std::uint64_t marked_at = sys::BootTimeMilliseconds();
    if (heartbeat && marked_at >= heard + heartbeat_interval) {
      heard = marked_at;
      MarkWatched(false, true);
      cycle = true;
    }
    if (liveness && marked_at >= std::max(last_answer_.load(), asked) + liveness_interval) {
      asked = marked_at;
      if (!cycle && MarkLivenessReport()) cycle = true;
    }
    if (watching && marked_at >= deadline) {
      if (!removed_.load(std::memory_order_acquire)) {
        MarkWatched(true, !input_active_);
        cycle = true;
      }
      deadline += static_cast<std::uint64_t>(options_.watch_interval_ms);
      // After a long stall (a suspend), count from now rather than catch up.
      if (deadline <= marked_at) deadline = marked_at + static_cast<std::uint64_t>(options_.watch_interval_ms);
    }
    if (Readable(fds[3])) refresh_done_->Set();
    if (Readable(fds[1]) && refresh_request_->GetWaitable()->Acquire()) cycle = true;
    if (cycle) {
      const std::uint64_t serving = requested_.load(std::memory_order_acquire);
      if (!removed_.load(std::memory_order_acquire)) RunCycle();
      std::uint64_t done = completed_.load(std::memory_order_acquire);
      // Only a Refresh caller waits for the signal: a cycle of the worker's
      // own sets none.
      const bool awaited = done < serving;
      while (done < serving && !completed_.compare_exchange_weak(done, serving, std::memory_order_acq_rel)) {
      }
      if (awaited) refresh_done_->Set();
    }
    // The first re-read comes one interval after something is watched.
    if (!watching) deadline = sys::BootTimeMilliseconds() + interval;
  }
  return 0;
}

void HidOperatorImp::RunCycle() {
  // Take the summary bits first: a value marked while the cycle runs sets
  // them again and is served by the next cycle.
  if (TakeDirty(kAnyWrite) != 0) {
    for (ReportType type : {ReportType::kOutput, ReportType::kFeature}) {
      const unsigned bit = type == ReportType::kOutput ? kOutputWrite : kFeatureWrite;
      for (auto& [id, report] : reports(type)) {
        if (!report->TestDirty(bit)) continue;
        if (!WriteReport(*report) && (removed_ || stop_->Wait(0) == system::Synchronize::kSignalled)) return;
      }
    }
  }
  cycle_reads_ = cycle_failures_ = 0;
  if (TakeDirty(kAnyRead) != 0) {
    for (ReportType type : {ReportType::kInput, ReportType::kFeature}) {
      if (cycle_reads_ > 0 && cycle_failures_ == cycle_reads_ && loaded_.load(std::memory_order_acquire)) {
        SetDirty(type == ReportType::kInput ? kInputRead : kFeatureRead);
        continue;
      }
      if (type == ReportType::kInput && !can_get_input_reports_) continue;
      const unsigned bit = type == ReportType::kInput ? kInputRead : kFeatureRead;
      for (auto& [id, report] : reports(type)) {
        if (!report->TestDirty(bit)) continue;
        // The first load has spent its time: the rest stays unread (and
        // marked, for the next cycle).
        if (OverBudget()) {
          SetDirty(bit);
          break;
        }
        ++cycle_reads_;
        if (!ReadReport(*report)) {
          ++cycle_failures_;
          if (removed_ || stop_->Wait(0) == system::Synchronize::kSignalled) return;
          // Nothing has answered in this cycle: the device is not asked
          // again until the next one (the rest stays marked).
          if (cycle_failures_ == cycle_reads_ && loaded_.load(std::memory_order_acquire)) {
            SetDirty(bit);
            break;
          }
        }
      }
    }
  }
  // A device that answers no read at all, cycle after cycle, is gone as far
  // as its user can tell, even though it is still plugged in.
  if (!loaded_.load(std::memory_order_acquire) || cycle_reads_ == 0) return;
  if (cycle_failures_ < cycle_reads_) {
    failed_cycles_ = 0;
  } else if (++failed_cycles_ >= options_.lost_after_failed_cycles) {
    SetRemoved();
  }
}

bool HidOperatorImp::WriteReport(Report& report) {
  const unsigned bit = report.type() == ReportType::kOutput ? kOutputWrite : kFeatureWrite;
  report.TakeDirty(bit);
  std::vector<std::uint8_t>& buffer = Buffer(report.type());
  const std::size_t length = std::min(report.length(), buffer.size());
  std::fill(buffer.begin(), buffer.end(), 0);
  buffer[0] = report.report_id();
  // Array fields fill their slots in the order their values come.
  const HidField* field = nullptr;
  std::size_t next_selector_slot = 0;
  for (UsageValue* value : report.values()) {
    auto* imp = static_cast<UsageValueImp*>(value);
    if (&imp->capability().field() != field) {
      field = &imp->capability().field();
      next_selector_slot = 0;
    }
    imp->Put(buffer.data(), length, next_selector_slot);
  }
  for (int attempt = 0; attempt < options_.attempts; ++attempt) {
    if (attempt > 0 && !Pause()) break;
    const std::uint64_t asked = sys::BootTimeMilliseconds();
    const HidStatus status = report.type() == ReportType::kOutput ? raw_->WriteOutputReport(buffer.data(), length)
                                                                    : raw_->SetFeatureReport(buffer.data(), length);
    if (status == HidStatus::kFailed) AnsweredIfQuick(asked);
    if (status == HidStatus::kOk) {
      Answered();
      for (UsageValue* value : report.values()) static_cast<UsageValueImp*>(value)->ClearDirty(bit);
      return true;
    }
    if (status == HidStatus::kRemoved) {
      SetRemoved();
      break;
    }
  }
  report.SetDirty(bit);
  return false;
}

bool HidOperatorImp::ReadReport(Report& report) {
  const bool input = report.type() == ReportType::kInput;
  const unsigned bit = input ? kInputRead : kFeatureRead;
  report.TakeDirty(bit);
  std::vector<std::uint8_t>& buffer = Buffer(report.type());
  const std::size_t length = std::min(report.length(), buffer.size());
  for (int attempt = 0; attempt < options_.attempts; ++attempt) {
    if (attempt > 0 && (OverBudget() || !Pause())) break;
    std::fill(buffer.begin(), buffer.end(), 0);
    buffer[0] = report.report_id();
    std::size_t received = 0;
    const std::uint64_t asked = sys::BootTimeMilliseconds();
    const HidStatus status = input ? raw_->GetInputReport(buffer.data(), length, received)
                                   : raw_->GetFeatureReport(buffer.data(), length, received);
    if (status == HidStatus::kFailed) AnsweredIfQuick(asked);
    if (status == HidStatus::kOk) {
      Answered();
      if (liveness_report_ == nullptr) liveness_report_ = &report;
      Parse(report, buffer.data(), std::min(received, length));
      return true;
    }
    if (status == HidStatus::kRemoved) {
      SetRemoved();
      break;
    }
  }
  report.SetDirty(bit);
  return false;
}

void HidOperatorImp::Parse(Report& report, const std::uint8_t* data, std::size_t length) {
  const bool feature = report.type() == ReportType::kFeature;
  for (UsageValue* value : report.values()) {
    auto* imp = static_cast<UsageValueImp*>(value);
    const int kind = imp->capability().GetKind();
    if (kind >= Capability::kUnsupported) continue;
    // A feature report carries values nobody asked for; only the marked
    // ones are taken, so that a value set but not yet committed survives.
    if (feature) {
      if (imp->TakeDirty(kFeatureRead) == 0) continue;
    } else {
      imp->ClearDirty(kInputRead);
    }
    imp->Take(data, length);
    NotifyChanged(*imp);
  }
}

bool HidOperatorImp::TakeInputReports(short revents) {
  bool took = false;
  for (;;) {
    std::size_t received = 0;
    const HidStatus status = raw_->ReadInputReport(arrival_buffer_.data(), arrival_buffer_.size(), received);
    if (status == HidStatus::kRemoved) {
      SetRemoved();
      return took;
    }
    if (status == HidStatus::kFailed) {
      // A packet that cannot be a report of this device (too long), or a
      // read that failed: dropped and counted. Input reports are never given
      // up while the device lives; after several failures in a row they rest
      // for a pause, so that a stream of bad packets cannot keep the worker
      // from its other work.
      dropped_input_.fetch_add(1, std::memory_order_relaxed);
      if (++input_failures_ >= options_.attempts) {
        input_failures_ = 0;
        input_rest_until_ = sys::BootTimeMilliseconds() + static_cast<std::uint64_t>(std::max(options_.retry_pause_ms, 1));
      }
      return took;
    }
    if (received == 0) {
      if ((revents & (POLLHUP | POLLERR)) != 0) SetRemoved();
      return took;
    }
    input_failures_ = 0;
    failed_cycles_ = 0;
    took = true;
    Answered();
    if (Report* report = FindReport(ReportType::kInput, arrival_buffer_[0])) {
      Parse(*report, arrival_buffer_.data(), std::min(received, report->length()));
    }
  }
}

bool HidOperatorImp::Pause() {
  pollfd fds[2] = {{Descriptor(*stop_), POLLIN, 0}, {Descriptor(*removed_event_), POLLIN, 0}};
  auto polled = sys::Poll(fds, 2, options_.retry_pause_ms);
  return polled.ok() && polled.value == 0;
}

}  // namespace posix
}  // namespace veltrix::hid
