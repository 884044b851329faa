/*
 * Runs one worker thread that, each time start_ is set, probes the device handed over by Begin
 * with every compatible probe, then makes and examines a UPS for each recognising probe until one
 * passes. Begin stores the device under pass_ and the busy and abandoned flags under state_ before
 * waking the worker. Run clears busy_ and sets the caller's finished event after each pass.
 * RunPass holds pass_ for the whole pass, so FindRecognised and TakeUps only see a finished pass.
 */
#include "search/DeviceExaminer.h"

#include <utility>

#include "system/ScopedLock.h"
#include "system/System.h"

namespace veltrix::search {

DeviceExaminer::DeviceExaminer(std::vector<ConnectionProbe> probes)
    : start_(system::System::Instance().CreateSynchronize(true)),
      state_(system::System::Instance().CreateMutex()),
      pass_(system::System::Instance().CreateMutex()),
      probes_(std::move(probes)) {}

DeviceExaminer::~DeviceExaminer() {
  if (started_) {
    // Set before waking the worker, so that Run returns 0 instead of starting another pass.
    stop_ = true;
    start_->Set();
    GetThread().Wait(-1);
  }
}

bool DeviceExaminer::Start() {
  // Succeeds only when all three objects were created and the thread started; after a failure, a
  // later call tries again.
  if (!started_) started_ = start_ && state_ && pass_ && StartThread();
  return started_;
}

void DeviceExaminer::Begin(std::shared_ptr<device::Device> device, system::Synchronize& finished) {
  {
    system::ScopedLock lock(*pass_);
    // The two locks are taken one after the other, never nested, while Run nests pass_ inside
    // state_.
    device_ = std::move(device);
  }
  {
    system::ScopedLock lock(*state_);
    busy_ = true;
    abandoned_ = false;
    finished_ = &finished;
  }
  // Wakes the worker only after device_ and finished_ are in place.
  start_->Set();
}

bool DeviceExaminer::IsBusy() const {
  system::ScopedLock lock(*state_);
  return busy_;
}

bool DeviceExaminer::Abandon() {
  system::ScopedLock lock(*state_);
  if (!busy_) return false;
  abandoned_ = true;
  return true;
}

ConnectionProbe* DeviceExaminer::FindRecognised() {
  system::ScopedLock lock(*pass_);
  for (auto& probe : probes_)
    if (probe.Recognised()) return &probe;
  return nullptr;
}

std::unique_ptr<ups::base::UpsBase> DeviceExaminer::TakeUps() {
  system::ScopedLock lock(*pass_);
  return std::move(ups_);
}

int DeviceExaminer::Run() {
  for (;;) {
    // Any wait result other than signalled ends the thread with 1.
    if (start_->Wait(system::Synchronize::kInfinite) != system::Synchronize::kSignalled) return 1;
    if (stop_) return 0;
    RunPass();
    system::Synchronize* finished = nullptr;
    {
      system::ScopedLock lock(*state_);
      // Discarding under state_ means an Abandon that returned true is always followed by the
      // discard, and one that returned false finds busy_ already cleared.
      if (abandoned_) Discard();
      busy_ = false;
      finished = finished_;
    }
    if (finished != nullptr) finished->Set();
  }
}

void DeviceExaminer::Discard() {
  system::ScopedLock lock(*pass_);
  if (ups_) {
    ups_.reset();  // takes the pass's open of the device with it
  } else if (device_) {
    device_->Close();
  }
}

void DeviceExaminer::RunPass() {
  system::ScopedLock lock(*pass_);
  for (auto& probe : probes_) {
    // Clears the previous pass's results, so that FindRecognised reports only this pass.
    probe.result = 0;
    probe.info.valid = 0;
  }
  ups_.reset();
  passed_ = false;
  if (!device_) return;
  for (auto& probe : probes_) {
    // Once stop_ is set, the remaining probes are skipped so that destruction is not held up.
    if (stop_ || !device_->IsCompatible(probe.family) || !probe.probe) continue;
    bool recognised = false;
    try {
      recognised = probe.probe(device_, probe.info);
    } catch (...) {
      // A device that vanished mid-probe makes the UPS layers throw; it is
      // simply not this kind of UPS.
    }
    if (recognised) probe.result |= ConnectionProbe::kRecognised;
  }
  ExamineRecognised();
}

void DeviceExaminer::ExamineRecognised() {
  for (auto& probe : probes_) {
    // A probe without a factory cannot end the search, and the next recognising probe is tried.
    if (stop_ || !probe.Recognised() || !probe.factory) continue;
    std::unique_ptr<ups::base::UpsBase> ups;
    bool examined = false;
    try {
      ups = probe.factory(device_);
      examined = ups && ups->Examine(probe.info);
    } catch (...) {
      // The UPS layers throw when the device goes away under them.
      examined = false;
    }
    if (examined) {
      ups_ = std::move(ups);
      passed_ = true;
      return;
    }
    // Gone before the next kind is tried (or the device closed), so that
    // nothing of it still talks to the device.
    ups.reset();
  }
}

}  // namespace veltrix::search
