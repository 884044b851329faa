#pragma once

#include <cstdint>
#include <memory>

#include "system/Thread.h"
#include "system/Waitable.h"

namespace veltrix::system {

// Base of every object that owns a thread. The thread runs Run(); it is made
// in the constructor and started by the subclass. A subclass must make its
// thread end (and wait for it) in its own destructor, before its members go.
// Waiting on the adaptor waits for the thread to end.
class ThreadAdaptor : public Waitable {
 public:
  ThreadAdaptor();
  ~ThreadAdaptor() override;
  ThreadAdaptor(const ThreadAdaptor&) = delete;
  ThreadAdaptor& operator=(const ThreadAdaptor&) = delete;

  std::uint32_t GetThreadId() const;
  int GetWaitDescriptor() const override;
  bool Acquire() override;

 protected:
  // The thread body; its result becomes the thread's exit code.
  virtual int Run() = 0;
  bool StartThread(bool suspended = false);
  Thread& GetThread() { return *thread_; }
  const Thread& GetThread() const { return *thread_; }

 private:
  static int Entry(void* self);
  std::unique_ptr<Thread> thread_;
};

}  // namespace veltrix::system
