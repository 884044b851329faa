#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "device/Device.h"
#include "device/DeviceManager.h"
#include "system/Mutex.h"
#include "system/Synchronize.h"
#include "search/ConnectionProbe.h"
#include "search/DeviceExaminer.h"
#include "ups/base/Ups.h"

namespace veltrix::search {

// The search for a UPS among the device manager's devices. A run waits until
// the manager has listed the devices present at its start, then examines the
// USB side (device kinds 1, 2 and 4) and, if that found nothing, the serial
// ports (kind 3). On each side every device that opens is probed and its UPS
// examined at once by an DeviceExaminer of its own (see DeviceExaminer). The first device
// whose UPS passes wins at once (of several found passed at the same look,
// the earliest in list order): a device that is slow to answer, or refuses
// every request until its time-outs run out, must not delay the connection
// to one that answers. Its device becomes the manager's selected device and
// the UPS takes over the examination's open of it (it must Close the device
// when it is done with it). Every other device is closed: at once when its
// examination has ended, otherwise by its DeviceExaminer when it ends (an abandoned
// examination; its outcome is taken into account by the next run, and its
// device is left out of runs until then). A serial port is opened and
// probed only when the manager says it is due (IsProbeDue), and the manager
// hears whether it answered (NoteProbeResult). When neither side yields a
// UPS the selection is cleared, so that the next run probes every device
// again.
//
// A device that is recognised as a UPS but fails its examination (a broken
// report descriptor, no usable status, no answer) must not hide the others,
// nor be examined again on every run: it is left out of the runs for a
// back-off that starts at `first_backoff_ms` and doubles with each failure in
// a row up to `longest_backoff_ms`. A device that passes, or a new device
// object (plugged in again), starts afresh.
//
// The DeviceExaminer pool grows to the largest number of examinations under way at
// once and never shrinks.
//
// Threads: Run from one thread at a time (further callers wait); the object
// is made and destroyed on one thread, and destruction stops the pool.
class ExamineConnection {
 public:
  using ProbeSet = std::function<std::vector<ConnectionProbe>()>;
  // Milliseconds of a monotonic clock.
  using Clock = std::function<std::int64_t()>;

  struct Options {
    std::int64_t first_backoff_ms = 2000;
    std::int64_t longest_backoff_ms = 30000;
    // Null: the steady clock.
    Clock clock;
  };

  // The process's examination: the device manager's instance and the
  // standard probes. Null when no UPS answered.
  static std::unique_ptr<ups::base::Ups> Examine();

  // `probes` gives each new DeviceExaminer its list of probes.
  ExamineConnection(device::DeviceManager& manager, ProbeSet probes);
  ExamineConnection(device::DeviceManager& manager, ProbeSet probes, Options options);
  ~ExamineConnection();
  ExamineConnection(const ExamineConnection&) = delete;
  ExamineConnection& operator=(const ExamineConnection&) = delete;

  std::unique_ptr<ups::base::Ups> Run();
  std::size_t GetPoolSize() const;

 private:
  // A device that failed its examination, and when it may be tried again.
  struct Backoff {
    std::weak_ptr<device::Device> device;
    int failures = 0;
    std::int64_t retry_at = 0;
  };

  // One DeviceExaminer, and the device of its pass until the outcome is settled.
  struct Slot {
    std::unique_ptr<DeviceExaminer> examiner;
    std::shared_ptr<device::Device> device;  // null: free
    bool abandoned = false;                  // its worker closes the device
  };

  std::unique_ptr<ups::base::Ups> ExamineSide(bool usb_side);
  // The index of a free DeviceExaminer (made and started when none is free), or
  // the pool's size when none could be made.
  std::size_t FreeSlot();
  // Takes an ended pass's outcome into account: the back-off, the manager's
  // probe pacing, and the device's close unless `keep` takes the UPS.
  void Settle(Slot& slot, std::unique_ptr<ups::base::UpsBase>* keep);
  // Settles the abandoned passes that have ended since.
  void SettleAbandoned();
  std::int64_t Now() const;
  Backoff* FindBackoff(const device::Device& device);
  void RecordFailure(const std::shared_ptr<device::Device>& device);
  void Forget(const device::Device& device);

  device::DeviceManager& manager_;
  const ProbeSet probes_;
  const Options options_;
  std::unique_ptr<system::Mutex> mutex_;
  // Set by any DeviceExaminer when its pass ends; declared before the pool, which
  // refers to it until its workers have stopped.
  std::unique_ptr<system::Synchronize> finished_;
  std::vector<Slot> pool_;                     // under mutex_
  std::vector<Backoff> backoffs_;              // under mutex_
};

}  // namespace veltrix::search
