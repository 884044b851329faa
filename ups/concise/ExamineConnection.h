#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "device/Device.h"
#include "device/DeviceManager.h"
#include "system/Mutex.h"
#include "ups/concise/ConnectionProbe.h"
#include "ups/concise/Examer.h"
#include "ups/concise/Ups.h"

namespace veltrix::ups::concise {

// The search for a UPS among the device manager's devices. A run waits until
// the manager has listed the devices present at its start, then examines the
// USB side (device kinds 1, 2 and 4) and, if that found nothing, the serial
// ports (kind 3). On each side every device that opens is probed at once by
// an Examer of its own; the earliest device in list order with a recognising
// probe wins, and of its probes the earliest. The winner's UPS object is made
// and examined; on success the device becomes the manager's selected device
// and the UPS takes over the examination's open of it (it must Close the
// device when it is done with it). Every other opened device is closed. A
// serial port is opened and probed only when the manager says it is due
// (IsProbeDue), and the manager hears whether it answered (NoteProbeResult).
// When neither side yields a UPS the selection is cleared, so that the next run
// probes every device again.
//
// The Examer pool grows to the largest number of devices one side had and
// never shrinks.
//
// Threads: Run from one thread at a time (further callers wait); the object
// is made and destroyed on one thread, and destruction stops the pool.
class ExamineConnection {
 public:
  using ProbeSet = std::function<std::vector<ConnectionProbe>()>;

  // The process's examination: the device manager's instance and the
  // standard probes. Null when no UPS answered.
  static std::unique_ptr<Ups> Examine();

  // `probes` gives each new Examer its list of probes.
  ExamineConnection(device::DeviceManager& manager, ProbeSet probes);
  ~ExamineConnection();
  ExamineConnection(const ExamineConnection&) = delete;
  ExamineConnection& operator=(const ExamineConnection&) = delete;

  std::unique_ptr<Ups> Run();
  std::size_t GetPoolSize() const;

 private:
  std::unique_ptr<Ups> ExamineSide(bool usb_side);

  device::DeviceManager& manager_;
  const ProbeSet probes_;
  std::unique_ptr<system::Mutex> mutex_;
  std::vector<std::unique_ptr<Examer>> pool_;  // under mutex_
};

}  // namespace veltrix::ups::concise
