#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "system/Synchronize.h"
#include "system/ThreadAdaptor.h"
#include "ups/base/Ups.h"
#include "utility/EventQueue.h"

namespace veltrix::kelvo::daemon {

// The connection worker: runs the slow search for a UPS on a thread of its
// own, so that the service's queue keeps answering requests meanwhile. Each
// pass keeps the UPS it found (if it holds none yet) and posts `done` to the
// service's queue, then sleeps until woken.
// Wake, TakeResult and IsRunning are for the service's queue thread; Stop may
// be called from any thread.
class ExamAvailableConnection : private system::ThreadAdaptor {
 public:
  using Search = std::function<std::unique_ptr<ups::base::Ups>()>;

  ExamAvailableConnection(utility::EventQueue& service_queue, std::function<void()> done, Search search);
  ~ExamAvailableConnection() override;

  // Starts the thread, or wakes it for another pass when it runs.
  void Wake();
  bool IsRunning() const;
  // The UPS of the last pass, if any; the worker holds none afterwards.
  std::unique_ptr<ups::base::Ups> TakeResult();
  // Ends the thread (after the pass in progress) and waits for it.
  void Stop();

 private:
  int Run() override;

  utility::EventQueue& queue_;
  Search search_;
  std::function<void()> done_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> running_{false};
  std::unique_ptr<system::Synchronize> wake_up_;
  std::mutex mutex_;  // guards result_
  std::unique_ptr<ups::base::Ups> result_;
};

}  // namespace veltrix::kelvo::daemon
