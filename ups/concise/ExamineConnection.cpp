#include "ups/concise/ExamineConnection.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "device/EnumOkDeviceNotice.h"
#include "device/posix/DeviceManagerImp.h"
#include "system/ScopedLock.h"
#include "system/System.h"
#include "ups/concise/StandardProbes.h"

namespace veltrix::ups::concise {
namespace {

bool IsUsbKind(device::DeviceKind kind) {
  return kind == device::DeviceKind::kUsbSerialBridge || kind == device::DeviceKind::kUsbSerialBridgeOld ||
         kind == device::DeviceKind::kHidPowerDevice || kind == device::DeviceKind::kGenericHidPowerDevice;
}

}  // namespace

// static
std::unique_ptr<Ups> ExamineConnection::Examine() {
  static ExamineConnection examination(device::posix::DeviceManagerImp::Instance(), &StandardProbes::Make);
  return examination.Run();
}

ExamineConnection::ExamineConnection(device::DeviceManager& manager, ProbeSet probes)
    : ExamineConnection(manager, std::move(probes), Options{}) {}

ExamineConnection::ExamineConnection(device::DeviceManager& manager, ProbeSet probes, Options options)
    : manager_(manager),
      probes_(std::move(probes)),
      options_(std::move(options)),
      mutex_(system::System::Instance().CreateMutex()) {}

ExamineConnection::~ExamineConnection() = default;

std::size_t ExamineConnection::GetPoolSize() const {
  system::ScopedLock lock(*mutex_);
  return pool_.size();
}

std::unique_ptr<Ups> ExamineConnection::Run() {
  system::ScopedLock lock(*mutex_);
  {
    auto enumerated = system::System::Instance().CreateSynchronize(false);
    const int id = manager_.Subscribe(device::EnumOkDeviceNotice(*enumerated));
    enumerated->Wait(system::Synchronize::kInfinite);
    manager_.Unsubscribe(id);
  }

  std::unique_ptr<Ups> ups = ExamineSide(true);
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

std::unique_ptr<Ups> ExamineConnection::ExamineSide(bool usb_side) {
  // Held until this side is done, so the list cannot change under it.
  device::DeviceListView view = manager_.GetExaminationDevices();
  // Devices that have left the list (and been released) take their back-off
  // with them; one plugged in again is a new device.
  std::erase_if(backoffs_, [](const Backoff& backoff) { return backoff.device.expired(); });
  const std::int64_t now = Now();

  std::size_t active = 0;
  for (const auto& device : view.Devices()) {
    const bool usb = IsUsbKind(device->GetKind());
    if (usb != usb_side || (!usb && device->GetKind() != device::DeviceKind::kSerialPort)) continue;
    // A device that is gone but still in use waits in the list for its
    // release; its path may already belong to its replugged successor, and
    // examining it would fail and hide the successor.
    if (!device->IsPresent()) continue;
    if (const Backoff* backoff = FindBackoff(*device); backoff != nullptr && now < backoff->retry_at) continue;
    // A port that did not answer as a UPS is left alone for a while.
    if (!usb && !manager_.IsProbeDue(*device)) continue;
    if (!device->Open(device::Device::kRead | device::Device::kWrite, false)) {
      if (!usb) manager_.NoteProbeResult(*device, false);
      continue;
    }
    if (active == pool_.size()) {
      auto examer = std::make_unique<Examer>(probes_());
      if (!examer->Start()) {
        device->Close();
        continue;
      }
      pool_.push_back(std::move(examer));
    }
    pool_[active++]->Begin(device);
  }
  for (std::size_t i = 0; i < active; ++i) pool_[i]->WaitDone();

  std::unique_ptr<UpsBase> winner;
  std::shared_ptr<device::Device> winner_device;
  for (std::size_t i = 0; i < active; ++i) {
    const std::shared_ptr<device::Device> device = pool_[i]->GetDevice();
    pool_[i]->DropDevice();
    std::unique_ptr<UpsBase> ups = pool_[i]->TakeUps();
    // The manager paces the probing of serial ports by whether they answer.
    if (!usb_side) manager_.NoteProbeResult(*device, ups != nullptr || pool_[i]->FindRecognised() != nullptr);
    if (ups && !winner) {
      winner = std::move(ups);
      winner_device = device;
      continue;
    }
    if (ups) {
      // Passed, but an earlier device won: it is fine, just not chosen. The
      // UPS goes first and takes its open of the device with it.
      ups.reset();
      Forget(*device);
      continue;
    }
    if (pool_[i]->FindRecognised() != nullptr) RecordFailure(device);
    device->Close();
  }
  if (!winner) return nullptr;
  Forget(*winner_device);
  manager_.SelectDevice(winner_device);
  return winner;
}

}  // namespace veltrix::ups::concise
