/*
 * Owns a serial UPS's channel and its polling thread. AttachComm opens the channel and hands it to
 * the request object. StartPolling starts the thread, whose Run arms a repeating timer and then
 * runs the event queue until a stop event arrives. A Refresh that fails or throws sets the lost
 * flag and posts that stop event, and CheckAlive then reports the loss. StopPolling posts the same
 * event, interrupts the channel, waits for the thread and releases the channel.
 */
#include "ups/serialups/UpsImpBase.h"

#include "rs232/CreateComm.h"
#include "system/ScopedLock.h"
#include "system/System.h"
#include "system/Thread.h"
#include "utility/StopQueueEvent.h"
#include "utility/Timer.h"
#include "utility/TimerableHandler.h"

namespace veltrix::ups::base::serialups {

UpsImpBase::UpsImpBase(std::shared_ptr<device::Device> device)
    : UpsBase(std::move(device)),
      utility::TimerEventAdaptor2(GetEventQueue()),
      device_lock_(system::System::Instance().CreateMutex()) {}

UpsImpBase::~UpsImpBase() { StopPolling(); }

bool UpsImpBase::AttachComm() {
  // The shared pointer takes over the created channel; it is null when the device yields none.
  std::shared_ptr<rs232::Comm> comm(rs232::CreateComm(GetDevice()).release());
  if (!comm) return false;
  system::ScopedLock lock(*device_lock_);
  comm_ = comm;
  request_.Attach(comm_);
  return true;
}

bool UpsImpBase::StartPolling(bool start) {
  // A thread is started only if none is running, and the flag takes StartThread's result.
  if (start && !polling_.load()) polling_.store(StartThread());
  // With no thread running, the channel is released, so a failed start holds nothing open.
  if (!polling_.load()) {
    system::ScopedLock lock(*device_lock_);
    request_.Attach(nullptr);
    comm_.reset();
  }
  return polling_.load();
}

void UpsImpBase::StopPolling() {
  // The exchange makes only the first call stop the thread; a later call only repeats the release
  // below.
  if (polling_.exchange(false)) {
    PostEvent(utility::StopQueueEvent());
    // An exchange in progress ends at once instead of waiting out its
    // time-outs; the channel is not used again.
    if (comm_) comm_->Interrupt();
    GetThread().Wait(-1);
  }
  // The channel is dropped under the device lock, so no exchange can be using it at that moment.
  system::ScopedLock lock(*device_lock_);
  request_.Attach(nullptr);
  comm_.reset();
}

bool UpsImpBase::CheckAlive(bool throw_if_lost) {
  const bool lost = !polling_.load() || GetThread().GetState() != system::Thread::kRunning || lost_.load();
  if (lost && throw_if_lost) throw 0;
  return lost;
}

void UpsImpBase::MarkLost(bool throw_if_lost) {
  lost_.store(true);
  if (throw_if_lost) throw 0;
}

int UpsImpBase::Run() {
  const int timer = utility::TimerableHandler<UpsImpBase>::Start(this, &UpsImpBase::OnTimerRefresh, kFirstPollMs,
                                                                  kPollPeriodMs, 0);
  // This returns once a stop event is handled; the timer is removed so that it cannot fire after
  // the thread ends.
  RunQueue();
  utility::Timer::Instance().Remove(timer);
  return 0;
}

void UpsImpBase::OnTimerRefresh(int /*id*/) {
  // Once the UPS is lost, no further Refresh runs.
  if (lost_.load()) return;
  bool alive = false;
  try {
    alive = Refresh();
  } catch (...) {
    alive = false;
  }
  if (!alive) {
    lost_.store(true);
    PostEvent(utility::StopQueueEvent());
  }
}

}  // namespace veltrix::ups::base::serialups
