#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "device/Device.h"
#include "system/Mutex.h"
#include "system/Synchronize.h"
#include "system/ThreadAdaptor.h"
#include "search/ConnectionProbe.h"

namespace veltrix::search {

// One worker of the examination pool: given an opened device, it runs its
// probes on it in order, each probe only if the device accepts the probe's
// family, and marks those that recognised a UPS. Then, for each recognising
// probe in order, it makes that probe's UPS and examines it, until one
// passes: a kind that recognises the device but cannot use it does not hide
// a later kind that can. One pass per Begin; several DeviceExaminers examine their
// devices at the same time.
//
// The examination need not wait for a pass it no longer wants (another
// device won): it abandons it, and the worker then ends the pass by itself,
// dropping the UPS it made or closing the device, and keeps the outcome
// (recognised, passed) for the examination to read later.
//
// Threads: Start, Begin, IsBusy, Abandon and the accessors belong to the
// examination's thread; while a pass runs (IsBusy) the worker owns the
// device and the probes. Destruction stops the worker and waits for it.
class DeviceExaminer final : public system::ThreadAdaptor {
 public:
  explicit DeviceExaminer(std::vector<ConnectionProbe> probes);
  ~DeviceExaminer() override;

  // Starts the worker; false when its thread or events could not be made.
  bool Start();
  // Hands the worker `device` for one pass and wakes it; `finished` (which
  // may be shared by several DeviceExaminers) is set when the pass ends.
  void Begin(std::shared_ptr<device::Device> device, system::Synchronize& finished);
  // True from Begin until the pass has ended.
  bool IsBusy() const;
  // Gives up a pass in progress: true when it still runs (the worker will
  // drop its UPS or close the device when it ends); false when it has
  // already ended and its results wait as after any pass.
  bool Abandon();

  // After a pass: the first probe that recognised a UPS, or null.
  ConnectionProbe* FindRecognised();
  // After a pass: whether a UPS passed its examination (also when the pass
  // was abandoned and its UPS dropped).
  bool Passed() const { return passed_; }
  // After a pass: the UPS that passed its examination, or null; the caller
  // takes it (and with it the pass's open of the device).
  std::unique_ptr<ups::base::UpsBase> TakeUps();
  const std::shared_ptr<device::Device>& GetDevice() const { return device_; }
  // Ends the worker's hold on the device after a pass.
  void DropDevice() { device_.reset(); }

 private:
  int Run() override;
  void RunPass();
  // Makes and examines the UPS of each recognising probe until one passes.
  void ExamineRecognised();
  // The end of an abandoned pass: nothing of it stays open.
  void Discard();

  std::unique_ptr<system::Synchronize> start_;
  system::Synchronize* finished_ = nullptr;  // under state_
  // Guards busy_ and abandoned_, so that a pass is either abandoned while it
  // runs (the worker discards it) or found ended (the examination reads it).
  std::unique_ptr<system::Mutex> state_;
  bool busy_ = false;       // under state_
  bool abandoned_ = false;  // under state_
  // Held by the worker for a whole pass, and by the examination while it
  // reads the results, so each sees the other's writes.
  std::unique_ptr<system::Mutex> pass_;
  std::atomic<bool> stop_{false};
  bool started_ = false;
  std::shared_ptr<device::Device> device_;  // under pass_
  std::vector<ConnectionProbe> probes_;     // under pass_
  std::unique_ptr<ups::base::UpsBase> ups_;            // under pass_
  std::atomic<bool> passed_{false};
};

}  // namespace veltrix::search
