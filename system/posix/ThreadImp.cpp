/*
 * Runs a routine on a pthread, optionally holding it suspended until Resume. Start gives the new
 * thread its own reference to a Shared block. Entry then publishes the kernel thread id, waits on
 * the gate, runs the routine, and finally stores kNotRunning and signals ended. Start blocks until
 * the id is published. The owner drives Suspend and Resume through state and suspend_count, while
 * join_mutex_ guards handle_ and joinable_.
 */
#include "system/posix/ThreadImp.h"

#include <atomic>

#include "system/posix/Syscall.h"
#include "system/posix/SynchronizeImp.h"

namespace veltrix::system::posix {

// Kept alive by whichever of the object and the thread lets go last, so the thread may outlive a
// destroyed ThreadImp.
struct ThreadImp::Shared {
  std::atomic<int> state{kNotRunning};
  std::atomic<int> exit_code{-1};
  std::atomic<std::uint32_t> tid{0};
  std::atomic<int> suspend_count{0};
  // started is auto-reset, so each Start's Wait consumes exactly the one Set from its own thread.
  // gate and ended are manual-reset, so the repeated Wait(0) checks don't clear them.
  SynchronizeImp started{true};
  SynchronizeImp gate{false};   // open (signalled) once the routine may run
  SynchronizeImp ended{false};  // signalled once the routine has returned
  // Atomic because the destructor may clear it while the thread waits on the gate.
  std::atomic<ThreadRoutine> routine{nullptr};
  std::atomic<void*> argument{nullptr};
};

namespace {
// Indexed by priority level 0..6, where a higher level means a lower nice value, which the kernel
// favours. For example, level 1 is nice 10.
constexpr int kNiceOfLevel[] = {19, 10, 5, 0, -5, -10, -20};
}

ThreadImp::ThreadImp() : shared_(std::make_shared<Shared>()) {}

ThreadImp::~ThreadImp() {
  std::lock_guard<std::mutex> lock(join_mutex_);
  if (!joinable_) return;
  if (shared_->state.load() == kSuspended) {
    // Never resumed: let it run to nothing rather than leak a blocked thread.
    shared_->routine = nullptr;
    shared_->gate.Set();
  }
  // An ended thread is joined, and a live one is detached. The detached thread's own shared_ptr
  // keeps Shared alive until Entry returns.
  if (shared_->ended.Wait(0) == Synchronize::kSignalled) {
    pthread_join(handle_, nullptr);
  } else {
    pthread_detach(handle_);
  }
  joinable_ = false;
}

std::uint32_t ThreadImp::GetThreadId() const { return shared_->tid.load(); }

Waitable* ThreadImp::GetWaitable() { return shared_->ended.GetWaitable(); }

bool ThreadImp::Start(ThreadRoutine routine, void* argument, bool suspended) {
  // Any state other than kNotRunning refuses, including kError after a failed pthread_create. An
  // ended earlier thread is joined first so that handle_ can be reused.
  if (routine == nullptr || shared_->state.load() != kNotRunning) return false;
  JoinIfEnded();
  std::lock_guard<std::mutex> lock(join_mutex_);
  if (joinable_) return false;  // still running its last routine's tail
  routine_ = routine;
  argument_ = argument;
  shared_->routine = routine;
  shared_->argument = argument;
  shared_->exit_code = -1;
  // Must be cleared here, or Wait would return at once for the new run.
  shared_->ended.Reset();
  shared_->suspend_count = suspended ? 1 : 0;
  if (suspended) {
    shared_->gate.Reset();
  } else {
    shared_->gate.Set();
  }
  // Stored before the thread exists, so the kNotRunning the thread stores on return always lands
  // last.
  shared_->state = suspended ? kSuspended : kRunning;
  // This heap copy carries one reference into the thread. Entry takes it and frees it, so it is
  // deleted here only when no thread was created.
  auto* carried = new std::shared_ptr<Shared>(shared_);
  if (pthread_create(&handle_, nullptr, &ThreadImp::Entry, carried) != 0) {
    delete carried;
    shared_->state = kError;
    return false;
  }
  joinable_ = true;
  // The thread publishes its kernel id before anything else.
  shared_->started.Wait(Synchronize::kInfinite);
  return true;
}

// static
void* ThreadImp::Entry(void* carried) {
  std::shared_ptr<Shared> shared = std::move(*static_cast<std::shared_ptr<Shared>*>(carried));
  delete static_cast<std::shared_ptr<Shared>*>(carried);
  shared->tid = static_cast<std::uint32_t>(sys::GetThreadId());
  shared->started.Set();
  shared->gate.Wait(Synchronize::kInfinite);
  // A null routine leaves exit_code at -1.
  if (ThreadRoutine routine = shared->routine.load()) shared->exit_code = routine(shared->argument.load());
  // State is stored before ended is signalled, so a waiter woken by ended already reads
  // kNotRunning.
  shared->state = kNotRunning;
  shared->ended.Set();
  return nullptr;
}

// Works only on a suspended start and returns the count before the decrement. For example, with a
// count of 2, Resume returns 2 and leaves 1, and the next call returns 1 and opens the gate.
int ThreadImp::Resume() {
  if (shared_->state.load() != kSuspended) return 0;
  int previous = shared_->suspend_count.fetch_sub(1);
  if (previous <= 1) {
    shared_->suspend_count = 0;
    shared_->state = kRunning;
    shared_->gate.Set();
  }
  return previous;
}

// A running thread cannot be paused: this only adds to the count of a suspended start.
int ThreadImp::Suspend() {
  if (shared_->state.load() != kSuspended) return -1;
  return shared_->suspend_count.fetch_add(1);
}

bool ThreadImp::Wait(int milliseconds) {
  // Nothing was started, or the thread is already joined.
  if (!joinable_ && shared_->state.load() == kNotRunning) return true;
  if (shared_->ended.Wait(milliseconds) != Synchronize::kSignalled) return false;
  JoinIfEnded();
  return true;
}

void ThreadImp::JoinIfEnded() {
  std::lock_guard<std::mutex> lock(join_mutex_);
  // Joining only after ended is set means pthread_join waits at most for Entry's final return.
  if (joinable_ && shared_->ended.Wait(0) == Synchronize::kSignalled) {
    pthread_join(handle_, nullptr);
    joinable_ = false;
  }
}

bool ThreadImp::SetPriority(int level) {
  // A tid of 0 means no thread has published its id yet.
  if (level < 0 || level > 6 || shared_->tid.load() == 0) return false;
  return sys::SetNice(static_cast<pid_t>(shared_->tid.load()), NiceOfLevel(level)).ok();
}

int ThreadImp::GetPriority() const {
  if (shared_->tid.load() == 0) return kPriorityNormal;
  auto nice = sys::GetNice(static_cast<pid_t>(shared_->tid.load()));
  return nice.ok() ? LevelOfNice(nice.value) : kPriorityNormal;
}

int ThreadImp::GetExitCode() const { return shared_->exit_code.load(); }

int ThreadImp::GetState() const { return shared_->state.load(); }

void ThreadImp::Sleep(int seconds, int milliseconds, int microseconds) {
  // All parts are summed in microseconds. For example, (1, 500, 0) gives 1,500,000.
  sys::SleepFor(static_cast<std::int64_t>(seconds) * 1000000 + static_cast<std::int64_t>(milliseconds) * 1000 +
                microseconds);
}

// static
int ThreadImp::NiceOfLevel(int level) { return kNiceOfLevel[level < 0 ? 0 : level > 6 ? 6 : level]; }

// static
int ThreadImp::LevelOfNice(int nice) {
  // A nice value that is not in the table, such as 1, reads as normal.
  for (int level = 0; level <= 6; ++level) {
    if (kNiceOfLevel[level] == nice) return level;
  }
  return kPriorityNormal;
}

}  // namespace veltrix::system::posix
