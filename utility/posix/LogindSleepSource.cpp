#include "utility/posix/LogindSleepSource.h"

#include <sys/epoll.h>
#include <systemd/sd-bus.h>

#include <string>

#include "system/DebugLogger.h"
#include "system/posix/Syscall.h"
#include "utility/posix/Message.h"
#include "utility/posix/MessageAdapter.h"

namespace veltrix::utility::posix {

namespace sys = system::posix::sys;

namespace {

constexpr const char* kService = "org.freedesktop.login1";
constexpr const char* kPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";
// logind itself waits only a few seconds for delay locks.
constexpr std::uint64_t kCallTimeoutMicroseconds = 5 * 1000 * 1000;

void Trace(const std::string& text) { system::DebugLogger::Instance().Log("logind notices: " + text); }

std::string ErrorName(const sd_bus_error& error, int result) {
  if (error.name != nullptr) return error.name;
  return sys::ErrorText(-result);
}

}  // namespace

LogindSleepSource::LogindSleepSource() : LogindSleepSource(Lock()) {}

LogindSleepSource::LogindSleepSource(Lock lock) : lock_(std::move(lock)) {
  int r = sd_bus_open_system(&bus_);
  if (r < 0) {
    bus_ = nullptr;
    Trace("no system bus (" + sys::ErrorText(-r) + "); sleep and shutdown are not announced");
    return;
  }
  sd_bus_set_method_call_timeout(bus_, kCallTimeoutMicroseconds);
  // One match for the manager's signals: installed before the lock is taken
  // so that no announcement falls between the two.
  r = sd_bus_match_signal(bus_, &match_, kService, kPath, kManager, nullptr, &LogindSleepSource::OnManagerSignal,
                          this);
  auto epoll = sys::EpollCreate();
  auto wake = sys::EventFd(0);
  bus_fd_ = sd_bus_get_fd(bus_);
  if (r < 0 || !epoll.ok() || !wake.ok() || bus_fd_ < 0 ||
      !sys::EpollControl(epoll.value, EPOLL_CTL_ADD, wake.value, EPOLLIN).ok() ||
      !sys::EpollControl(epoll.value, EPOLL_CTL_ADD, bus_fd_, EPOLLIN).ok()) {
    Trace(r < 0 ? "cannot watch logind: " + sys::ErrorText(-r) : std::string("cannot watch the bus"));
    if (epoll.ok()) sys::Close(epoll.value);
    if (wake.ok()) sys::Close(wake.value);
    match_ = sd_bus_slot_unref(match_);
    bus_ = sd_bus_flush_close_unref(bus_);
    bus_fd_ = -1;
    return;
  }
  epoll_fd_ = epoll.value;
  wake_fd_ = wake.value;
  bus_events_ = EPOLLIN;
  TakeLock();
  Rewatch();
}

LogindSleepSource::~LogindSleepSource() {
  ReleaseLock();
  match_ = sd_bus_slot_unref(match_);
  if (bus_ != nullptr) sd_bus_flush_close_unref(bus_);
  if (wake_fd_ >= 0) sys::Close(wake_fd_);
  if (epoll_fd_ >= 0) sys::Close(epoll_fd_);
}

// static
std::unique_ptr<LogindSleepSource> LogindSleepSource::Connect() { return Connect(Lock()); }

// static
std::unique_ptr<LogindSleepSource> LogindSleepSource::Connect(Lock lock) {
  auto source = std::make_unique<LogindSleepSource>(std::move(lock));
  if (source->GetDescriptor() < 0) return nullptr;
  return source;
}

void LogindSleepSource::OnReadable(MessageAdapter& adapter) {
  sys::EventFdTake(wake_fd_);
  sys::EpollTakeReady(epoll_fd_);
  if (bus_ == nullptr) return;
  adapter_ = &adapter;
  // Until sd-bus has no more work: signals that arrived during a method call
  // (the new lock) are already buffered and would not wake the poll again.
  for (;;) {
    int r = sd_bus_process(bus_, nullptr);
    if (r < 0) {
      Disconnect();
      break;
    }
    if (r == 0) break;
  }
  adapter_ = nullptr;
  if (bus_ != nullptr) Rewatch();
}

void LogindSleepSource::Rewatch() {
  int wanted = sd_bus_get_events(bus_);
  std::uint32_t events = 0;
  if (wanted > 0 && (wanted & POLLIN)) events |= EPOLLIN;
  if (wanted > 0 && (wanted & POLLOUT)) events |= EPOLLOUT;
  if (events != bus_events_ && sys::EpollControl(epoll_fd_, EPOLL_CTL_MOD, bus_fd_, events).ok()) {
    bus_events_ = events;
  }
  // A zero timeout means buffered work. A later timeout only matters for
  // asynchronous calls, which this source does not make.
  std::uint64_t timeout = 0;
  if (sd_bus_get_timeout(bus_, &timeout) > 0 && timeout == 0) sys::EventFdSignal(wake_fd_);
}

void LogindSleepSource::Disconnect() {
  Trace("system bus connection lost; sleep and shutdown are no longer announced");
  ReleaseLock();
  sys::EpollControl(epoll_fd_, EPOLL_CTL_DEL, bus_fd_, 0);
  match_ = sd_bus_slot_unref(match_);
  bus_ = sd_bus_flush_close_unref(bus_);
  bus_fd_ = -1;
}

// static
int LogindSleepSource::OnManagerSignal(sd_bus_message* message, void* self, sd_bus_error*) {
  static_cast<LogindSleepSource*>(self)->HandleSignal(message);
  return 0;
}

void LogindSleepSource::HandleSignal(sd_bus_message* message) {
  const bool sleep = sd_bus_message_is_signal(message, kManager, "PrepareForSleep") > 0;
  const bool shutdown = !sleep && sd_bus_message_is_signal(message, kManager, "PrepareForShutdown") > 0;
  if (!sleep && !shutdown) return;
  int starting = 0;
  if (sd_bus_message_read(message, "b", &starting) < 0) return;
  Trace(std::string(sleep ? "PrepareForSleep(" : "PrepareForShutdown(") + (starting ? "true)" : "false)"));
  if (starting) {
    // The lock goes only after the owner answered: that is what it is for.
    if (sleep) Deliver(Message::kPowerBroadcast, Message::kPowerSuspend);
    else Deliver(Message::kShutdownNotice, 0);
    ReleaseLock();
  } else {
    // Locked again first, so that the next announcement is waited for
    // even while the owner is still handling this one.
    TakeLock();
    Deliver(Message::kPowerBroadcast, sleep ? Message::kPowerResume : Message::kPowerSuspendFailed);
  }
}

void LogindSleepSource::Deliver(int message, long wparam) {
  if (adapter_ != nullptr) adapter_->Deliver(message, wparam, 0);
}

void LogindSleepSource::TakeLock() {
  if (lock_fd_ >= 0 || bus_ == nullptr) return;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  int r = sd_bus_call_method(bus_, kService, kPath, kManager, "Inhibit", &error, &reply, "ssss", lock_.what.c_str(),
                             lock_.who.c_str(), lock_.why.c_str(), "delay");
  if (r < 0) {
    Trace("no delay lock: " + ErrorName(error, r));
  } else {
    int fd = -1;
    // The descriptor belongs to the reply: keep a copy of our own.
    if (sd_bus_message_read(reply, "h", &fd) >= 0 && fd >= 0) {
      auto copy = sys::DuplicateDescriptor(fd);
      if (copy.ok()) lock_fd_ = copy.value;
      else Trace("cannot keep the delay lock: " + sys::ErrorText(copy.error));
    }
  }
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
}

void LogindSleepSource::ReleaseLock() {
  if (lock_fd_ < 0) return;
  sys::Close(lock_fd_);
  lock_fd_ = -1;
}

}  // namespace veltrix::utility::posix
