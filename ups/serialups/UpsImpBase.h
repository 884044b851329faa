#pragma once

#include <atomic>
#include <memory>

#include "rs232/Comm.h"
#include "system/Mutex.h"
#include "system/ThreadAdaptor.h"
#include "ups/base/UpsBase.h"
#include "ups/protocol/Request.h"
#include "utility/EventQueueAdaptor.h"
#include "utility/TimerEventAdaptor2.h"

namespace veltrix::ups::base::serialups {

// Base of every serial UPS: the channel, the device lock that every exchange
// holds, and the polling thread that runs Refresh on its own event queue
// every kPollPeriodMs (first after kFirstPollMs). A Refresh that answers
// false ends the thread; a failed setting exchange sets the lost flag. From
// then on every Ups call throws the integer 0 (CheckAlive), and the service
// drops the object.
//
// Threads: the Ups operations on the service's thread, Refresh on the
// polling thread; exchanges and multi-field caches under the device lock.
// The lost flag is atomic.
class UpsImpBase : public UpsBase,
                   public utility::EventQueueAdaptor,
                   public utility::TimerEventAdaptor2,
                   public system::ThreadAdaptor {
 public:
  static constexpr unsigned kFirstPollMs = 1000;
  static constexpr unsigned kPollPeriodMs = 3000;

  explicit UpsImpBase(std::shared_ptr<device::Device> device);
  // A subclass calls StopPolling in its own destructor, before its members
  // go; this one only checks that it did.
  ~UpsImpBase() override;

 protected:
  // One polling round on the polling thread; false: the UPS is lost.
  virtual bool Refresh() = 0;
  // Opens the channel on the device; false when there is none.
  bool AttachComm();
  // Starts the polling thread when `start`; when it does not run, releases
  // the channel. Whether the thread runs.
  bool StartPolling(bool start);
  // Ends the polling thread (interrupting an exchange in progress) and waits
  // for it, then releases the channel. Idempotent.
  void StopPolling();
  // Whether the UPS is lost (thread not running, or the lost flag); throws
  // the integer 0 instead when `throw_if_lost`.
  bool CheckAlive(bool throw_if_lost);
  // Sets the lost flag; throws the integer 0 when `throw_if_lost`.
  void MarkLost(bool throw_if_lost);

  system::Mutex& device_lock() { return *device_lock_; }
  protocol::Request& request() { return request_; }
  rs232::Comm* comm() { return comm_.get(); }

 private:
  int Run() override;
  void OnTimerRefresh(int id);

  std::unique_ptr<system::Mutex> device_lock_;
  std::shared_ptr<rs232::Comm> comm_;
  protocol::Request request_;
  std::atomic<bool> lost_{false};
  std::atomic<bool> polling_{false};
};

}  // namespace veltrix::ups::base::serialups
