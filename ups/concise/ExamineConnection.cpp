#include "ups/concise/ExamineConnection.h"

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
    : manager_(manager), probes_(std::move(probes)), mutex_(system::System::Instance().CreateMutex()) {}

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

std::unique_ptr<Ups> ExamineConnection::ExamineSide(bool usb_side) {
  // Held until this side is done, so the list cannot change under it.
  device::DeviceListView view = manager_.GetExaminationDevices();

  std::size_t active = 0;
  for (const auto& device : view.Devices()) {
    const bool usb = IsUsbKind(device->GetKind());
    if (usb != usb_side || (!usb && device->GetKind() != device::DeviceKind::kSerialPort)) continue;
    // A device that is gone but still in use waits in the list for its
    // release; its path may already belong to its replugged successor, and
    // examining it would fail and hide the successor.
    if (!device->IsPresent()) continue;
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

  std::size_t winner = active;
  ConnectionProbe* probe = nullptr;
  for (std::size_t i = 0; i < active && probe == nullptr; ++i) {
    probe = pool_[i]->FindRecognised();
    if (probe != nullptr) winner = i;
  }
  if (!usb_side) {
    for (std::size_t i = 0; i < active; ++i)
      manager_.NoteProbeResult(*pool_[i]->GetDevice(), i == winner || pool_[i]->FindRecognised() != nullptr);
  }
  for (std::size_t i = 0; i < active; ++i) {
    if (i == winner) continue;
    pool_[i]->GetDevice()->Close();
    pool_[i]->DropDevice();
  }
  if (probe == nullptr) return nullptr;

  const std::shared_ptr<device::Device> device = pool_[winner]->GetDevice();
  pool_[winner]->DropDevice();
  std::unique_ptr<UpsBase> ups;
  bool examined = false;
  try {
    if (probe->factory) ups = probe->factory(device);
    examined = ups && ups->Examine(probe->info);
  } catch (...) {
    // The UPS layers throw when the device goes away under them.
    examined = false;
  }
  if (!examined) {
    // The UPS object is gone before the device is closed, so that nothing
    // of it still talks to the device.
    ups.reset();
    device->Close();
    return nullptr;
  }
  manager_.SelectDevice(device);
  return ups;
}

}  // namespace veltrix::ups::concise
