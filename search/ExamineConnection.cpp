#include "search/ExamineConnection.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "device/EnumOkDeviceNotice.h"
#include "device/posix/DeviceManagerImp.h"
#include "system/ScopedLock.h"
#include "system/System.h"
#include "search/StandardProbes.h"
#include "system/DebugLogger.h"

namespace veltrix::search {
namespace {

bool IsUsbKind(device::DeviceKind kind) {
  return kind == device::DeviceKind::kUsbSerialBridge || kind == device::DeviceKind::kUsbSerialBridgeOld ||
         kind == device::DeviceKind::kHidPowerDevice || kind == device::DeviceKind::kGenericHidPowerDevice;
}

}  // namespace

// static
std::unique_ptr<ups::base::Ups> ExamineConnection::Examine() {
  static ExamineConnection examination(device::posix::DeviceManagerImp::Instance(), &StandardProbes::Make);
  return examination.Run();
}

ExamineConnection::ExamineConnection(device::DeviceManager& manager, ProbeSet probes)
    : ExamineConnection(manager, std::move(probes), Options{}) {}

ExamineConnection::ExamineConnection(device::DeviceManager& manager, ProbeSet probes, Options options)
    : manager_(manager),
      probes_(std::move(probes)),
      options_(std::move(options)),
      mutex_(system::System::Instance().CreateMutex()),
      finished_(system::System::Instance().CreateSynchronize(true)) {}

ExamineConnection::~ExamineConnection() = default;

std::size_t ExamineConnection::GetPoolSize() const {
  system::ScopedLock lock(*mutex_);
  return pool_.size();
}

std::unique_ptr<ups::base::Ups> ExamineConnection::Run() {
  system::ScopedLock lock(*mutex_);
  {
    auto enumerated = system::System::Instance().CreateSynchronize(false);
    const int id = manager_.Subscribe(device::EnumOkDeviceNotice(*enumerated));
    enumerated->Wait(system::Synchronize::kInfinite);
    manager_.Unsubscribe(id);
  }

  std::unique_ptr<ups::base::Ups> ups = ExamineSide(true);
  if (!ups) ups = ExamineSide(false);
  if (!ups) manager_.ClearSelection();
  return ups;
}

std::int64_t ExamineConnection::Now() const {
  if (options_.clock) return options_.clock();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

ExamineConnection::Backoff* ExamineConnection::FindBackoff(const device::Device& device) {
  for (Backoff& backoff : backoffs_) {
    if (backoff.device.lock().get() == &device) return &backoff;
  }
  return nullptr;
}

void ExamineConnection::RecordFailure(const std::shared_ptr<device::Device>& device) {
  Backoff* backoff = FindBackoff(*device);
  if (backoff == nullptr) {
    backoffs_.push_back(Backoff{device, 0, 0});
    backoff = &backoffs_.back();
  }
  std::int64_t wait = std::max<std::int64_t>(options_.first_backoff_ms, 0);
  for (int i = 0; i < backoff->failures && wait < options_.longest_backoff_ms; ++i) wait *= 2;
  wait = std::min(wait, options_.longest_backoff_ms);
  ++backoff->failures;
  backoff->retry_at = Now() + wait;
}

void ExamineConnection::Forget(const device::Device& device) {
  std::erase_if(backoffs_, [&device](const Backoff& backoff) { return backoff.device.lock().get() == &device; });
}

std::size_t ExamineConnection::FreeSlot() {
  for (std::size_t index = 0; index < pool_.size(); ++index) {
    if (!pool_[index].device) return index;
  }
  auto examiner = std::make_unique<DeviceExaminer>(probes_());
  if (!examiner->Start()) return pool_.size();
  pool_.push_back(Slot{std::move(examiner), nullptr, false});
  return pool_.size() - 1;
}

void ExamineConnection::Settle(Slot& slot, std::unique_ptr<ups::base::UpsBase>* keep) {
  DeviceExaminer& examiner = *slot.examiner;
  const std::shared_ptr<device::Device> device = std::move(slot.device);
  examiner.DropDevice();
  const bool recognised = examiner.FindRecognised() != nullptr;
  const bool passed = examiner.Passed();
  std::unique_ptr<ups::base::UpsBase> ups = examiner.TakeUps();
  // The manager paces the probing of serial ports by whether they answer.
  if (device->GetKind() == device::DeviceKind::kSerialPort) manager_.NoteProbeResult(*device, passed || recognised);
  if (passed) {
    // Passed: no back-off. A UPS not kept (another device won) goes first
    // and takes its open of the device with it.
    Forget(*device);
    if (keep != nullptr) *keep = std::move(ups);
  } else {
    if (recognised) {
      RecordFailure(device);
      system::DebugLogger::Instance().Log("ExamineConnection: " + device->GetPath() +
                                           " is recognised as a UPS but failed its examination; it is left out for " +
                                           std::to_string(FindBackoff(*device)->retry_at - Now()) + " ms");
    }
    // An abandoned pass was closed by its worker.
    if (!slot.abandoned) device->Close();
  }
  slot.abandoned = false;
}

void ExamineConnection::SettleAbandoned() {
  for (Slot& slot : pool_) {
    if (slot.device && slot.abandoned && !slot.examiner->IsBusy()) Settle(slot, nullptr);
  }
}

std::unique_ptr<ups::base::Ups> ExamineConnection::ExamineSide(bool usb_side) {
  SettleAbandoned();
  // Held until this side is done, so the list cannot change under it.
  device::DeviceListView view = manager_.GetExaminationDevices();
  // Devices that have left the list (and been released) take their back-off
  // with them; one plugged in again is a new device.
  std::erase_if(backoffs_, [](const Backoff& backoff) { return backoff.device.expired(); });
  const std::int64_t now = Now();
  auto in_examination = [this](const device::Device& device) {
    return std::any_of(pool_.begin(), pool_.end(), [&device](const Slot& slot) { return slot.device.get() == &device; });
  };

  // The slots of this side's passes (indices: the pool may grow), in list
  // order.
  std::vector<std::size_t> passes;
  for (const auto& device : view.Devices()) {
    const bool usb = IsUsbKind(device->GetKind());
    if (usb != usb_side || (!usb && device->GetKind() != device::DeviceKind::kSerialPort)) continue;
    // A device that is gone but still in use waits in the list for its
    // release; its path may already belong to its replugged successor, and
    // examining it would fail and hide the successor.
    if (!device->IsPresent()) continue;
    // Still examined by an abandoned pass of an earlier run.
    if (in_examination(*device)) continue;
    if (const Backoff* backoff = FindBackoff(*device); backoff != nullptr && now < backoff->retry_at) continue;
    // A port that did not answer as a UPS is left alone for a while.
    if (!usb && !manager_.IsProbeDue(*device)) continue;
    if (!device->Open(device::Device::kRead | device::Device::kWrite, false)) {
      if (!usb) manager_.NoteProbeResult(*device, false);
      continue;
    }
    const std::size_t index = FreeSlot();
    if (index == pool_.size()) {
      device->Close();
      continue;
    }
    Slot& slot = pool_[index];
    slot.device = device;
    slot.abandoned = false;
    passes.push_back(index);
    slot.examiner->Begin(device, *finished_);
  }

  std::unique_ptr<ups::base::UpsBase> winner;
  std::shared_ptr<device::Device> winner_device;
  for (;;) {
    bool under_way = false;
    for (std::size_t index : passes) {
      Slot& slot = pool_[index];
      if (!slot.device) continue;  // settled
      if (slot.examiner->IsBusy()) {
        under_way = true;
        continue;
      }
      std::shared_ptr<device::Device> device = slot.device;
      std::unique_ptr<ups::base::UpsBase> ups;
      Settle(slot, winner ? nullptr : &ups);
      if (ups) {
        winner = std::move(ups);
        winner_device = std::move(device);
      }
    }
    if (winner || !under_way) break;
    finished_->Wait(system::Synchronize::kInfinite);
  }
  // The passes still under way are not waited for.
  for (std::size_t index : passes) {
    Slot& slot = pool_[index];
    if (!slot.device) continue;
    if (slot.examiner->Abandon()) {
      slot.abandoned = true;
    } else {
      Settle(slot, nullptr);
    }
  }
  if (!winner) return nullptr;
  manager_.SelectDevice(winner_device);
  return winner;
}

}  // namespace veltrix::search
