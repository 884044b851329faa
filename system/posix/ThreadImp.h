#pragma once

#include <pthread.h>

#include <memory>
#include <mutex>

#include "system/Thread.h"

namespace veltrix::system::posix {

// A pthread. The running thread and this object share a small state block,
// so the object may be destroyed while the thread still runs (the thread is
// then detached). Owner-driven; Wait and the Waitable are thread-safe.
class ThreadImp final : public Thread {
 public:
  ThreadImp();
  ~ThreadImp() override;

  std::uint32_t GetThreadId() const override;
  Waitable* GetWaitable() override;
  bool Start(ThreadRoutine routine, void* argument, bool suspended) override;
  int Resume() override;
  int Suspend() override;
  bool Terminate() override { return false; }
  bool Wait(int milliseconds) override;
  bool SetPriority(int level) override;
  int GetPriority() const override;
  ThreadRoutine GetRoutine() const override { return routine_; }
  void* GetArgument() const override { return argument_; }
  int GetExitCode() const override;
  int GetState() const override;
  void Sleep(int seconds, int milliseconds, int microseconds) override;

  // The nice value of each priority level.
  static int NiceOfLevel(int level);
  // The level of a nice value; a value between levels reads as normal.
  static int LevelOfNice(int nice);

 private:
  struct Shared;
  static void* Entry(void* shared);
  void JoinIfEnded();

  std::shared_ptr<Shared> shared_;
  pthread_t handle_{};
  bool joinable_ = false;
  std::mutex join_mutex_;
  ThreadRoutine routine_ = nullptr;
  void* argument_ = nullptr;
};

}  // namespace veltrix::system::posix
