#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "device/Device.h"
#include "system/Mutex.h"
#include "system/Synchronize.h"
#include "system/ThreadAdaptor.h"
#include "ups/concise/ConnectionProbe.h"

namespace veltrix::ups::concise {

// One worker of the examination pool: given an opened device, it runs its
// probes on it in order, each probe only if the device accepts the probe's
// family, and marks those that recognised a UPS. Then, for each recognising
// probe in order, it makes that probe's UPS and examines it, until one
// passes: a kind that recognises the device but cannot use it does not hide
// a later kind that can. One pass per Begin; several Examers examine their
// devices at the same time.
//
// Threads: Start, Begin, WaitDone and the accessors belong to the
// examination's thread; between Begin and WaitDone the worker owns the
// device and the probes. Destruction stops the worker and waits for it.
class Examer final : public system::ThreadAdaptor {
 public:
  explicit Examer(std::vector<ConnectionProbe> probes);
  ~Examer() override;

  // Starts the worker; false when its thread or events could not be made.
  bool Start();
  // Hands the worker `device` for one pass and wakes it.
  void Begin(std::shared_ptr<device::Device> device);
  // Waits without limit until the pass has ended.
  void WaitDone();

  // After WaitDone: the first probe that recognised a UPS, or null.
  ConnectionProbe* FindRecognised();
  // After WaitDone: the UPS that passed its examination, or null; the caller
  // takes it (and with it the pass's open of the device).
  std::unique_ptr<UpsBase> TakeUps();
  const std::shared_ptr<device::Device>& GetDevice() const { return device_; }
  // Ends the worker's hold on the device after a pass.
  void DropDevice() { device_.reset(); }

 private:
  int Run() override;
  void RunPass();
  // Makes and examines the UPS of each recognising probe until one passes.
  void ExamineRecognised();

  std::unique_ptr<system::Synchronize> start_;
  std::unique_ptr<system::Synchronize> done_;
  // Held by the worker for a whole pass, and by the examination while it
  // reads the results, so each sees the other's writes.
  std::unique_ptr<system::Mutex> pass_;
  std::atomic<bool> stop_{false};
  bool started_ = false;
  std::shared_ptr<device::Device> device_;  // under pass_
  std::vector<ConnectionProbe> probes_;     // under pass_
  std::unique_ptr<UpsBase> ups_;            // under pass_
};

}  // namespace veltrix::ups::concise
