#include "daemon/Service.h"

#include <algorithm>
#include <climits>
#include <ctime>

#include "settings/DataFolder.h"
#include "daemon/LocalClock.h"
#include "daemon/ServiceDeviceNotice.h"
#include "daemon/posix/PolkitAuthority.h"
#include "system/posix/Syscall.h"
#include "ups/base/DummyUps.h"
#include "ups/base/UpsBase.h"
#include "system/DebugLogger.h"
#include "utility/ProcessIdTarget.h"
#include "utility/StopQueueEvent.h"
#include "utility/Timer.h"
#include "utility/TimerImp.h"
#include "utility/posix/BootTickSource.h"

namespace veltrix::kelvo::daemon {

using system::DebugLogger;

namespace {
constexpr std::int64_t kDaySeconds = 86400;
}  // namespace

// static
bool Service::IsFailure(int condition) {
  return condition == kBlackout || condition == kUnderVoltage || condition == kOverVoltage ||
         condition == kFrequencyFailure;
}

Service::Service()
    : ups_(std::make_shared<ups::base::DummyUps>()),
      pending_(system::posix::sys::GetEffectiveUserId(), [this](std::uint32_t uid) { return IsPriorityUser(uid); },
               kMaxPendingPerUser, kMaxPendingUsers),
      intake_(system::posix::sys::GetEffectiveUserId(), [this](std::uint32_t uid) { return IsPriorityUser(uid); }),
      own_uid_(system::posix::sys::GetEffectiveUserId()),
      authorizer_(NewAuthorizer(std::make_unique<posix::PolkitAuthority>())),
      timers_(GetEventQueue(), [this]() -> utility::Timer& { return Timers(); },
              {.device_monitor = [this] { OnTimerDeviceMonitor(); },
               .preserve = [this] { OnTimerPreserveExpired(); },
               .keep_run = [this] { OnTimerKeepRunExpired(); },
               .midnight = [this] { OnTimerMidnight(); },
               .load_sampling = [this] { OnTimerLoadSampling(); },
               .shutdown_warn = [this] { OnTimerShutdownWarnExpired(); },
               .shutdown_hold = [this] { OnTimerShutdownHoldExpired(); },
               .shutdown_command_polling = [this] { OnTimerShutdownCmdResultPolling(); },
               .communicate_lost = [this] { OnTimerCommunicateLostTimeout(); },
               .connect_retry = [this] { OnDeviceTryConnect(); },
               .external_command = [this] { RunExternalCommand(); },
               .reconnect_grace = [this] { DrainPendingRequests(); },
               .alarm_period_start = [this] { OnTimerAlarmPeriod(true); },
               .alarm_period_end = [this] { OnTimerAlarmPeriod(false); },
               .system_action_watch = [this] { OnTimerSystemActionWatch(); }}),
      schedule_(GetEventQueue(), [this]() -> utility::Timer& { return Timers(); }, [this] { return WallNow(); },
                [this] { return shutdown_settings_.schedule_lead_time; }, [this] { EvaluateSchedule(); },
                [this] { OnTimerScheduleAction(); }),
      ipc_(std::make_unique<utility::posix::IpcImp>(this, true, utility::posix::IpcImp::Receiving::kCaller)),
      change_relay_(std::make_shared<UpsChangeRelay>([this] { return Post([this] { HandleUpsValuesChanged(); }); })) {
  // The priority socket is bound only beside a public one of this service.
  if (ipc_->IsReady()) {
    priority_ipc_ = std::make_unique<utility::posix::IpcImp>(this, true, utility::posix::IpcImp::Receiving::kCaller,
                                                             utility::posix::IpcImp::Access::kPriority);
    priority_ipc_->SetSenderFilter([this](uid_t uid) { return IsPriorityUser(static_cast<std::uint32_t>(uid)); });
    if (!priority_ipc_->IsReady()) {
      DebugLogger::Instance().Log("Service(): no priority socket: " + priority_ipc_->GetProblem());
    }
  }
  auto more = system::posix::sys::EventFd(0);
  if (more.ok()) intake_fd_ = more.value;
}

std::unique_ptr<PushAuthorizer> Service::NewAuthorizer(std::unique_ptr<PushAuthority> authority) {
  auto authorizer = std::make_unique<PushAuthorizer>(
      GetEventQueue(), std::move(authority),
      [this](const std::string& text, const utility::Target& target, bool pushes_allowed) {
        pushes_refused_ = !pushes_allowed;
        ProcessRequest(text, target);
        pushes_refused_ = false;
      },
      [] { return TickSeconds() * 1000; });
  authorizer->SetAdminGroup(device_settings_.admin_group);
  return authorizer;
}

void Service::UsePushAuthority(std::unique_ptr<PushAuthority> authority) {
  authorizer_.reset();
  authorizer_ = NewAuthorizer(std::move(authority));
}

Service::~Service() {
  change_relay_->Detach();
  // The sockets close first, so no request is taken during teardown.
  if (session_watch_ && session_watch_->GetDescriptor() >= 0) UnwatchDescriptor(session_watch_->GetDescriptor());
  if (IsPriorityReady()) UnwatchDescriptor(priority_ipc_->GetDescriptor());
  priority_ipc_.reset();
  if (ipc_->IsReady()) UnwatchDescriptor(ipc_->GetDescriptor());
  ipc_.reset();
  if (intake_fd_ >= 0) {
    UnwatchDescriptor(intake_fd_);
    system::posix::sys::Close(intake_fd_);
  }
  if (worker_) worker_->Stop();
  if (device_manager_ != nullptr && device_subscription_ >= 0) device_manager_->Unsubscribe(device_subscription_);
  // The timers leave their entries as members go (before own_timer_). The
  // queue outlives the members: it must not wake a timer that is gone.
  DriveTimer(nullptr);
}

void Service::RunTimersOnQueue() {
  if (own_timer_) return;
  own_timer_ = std::make_unique<utility::TimerImp>(std::make_unique<utility::posix::BootTickSource>(),
                                                   utility::TimerImp::Mode::kDriven);
  DriveTimer(own_timer_.get());
}

void Service::Start() {
  // Requests that come before the first search has ended are held like
  // those of the reconnect grace, and for as long at most.
  starting_up_ = true;
  timers_.reconnect_grace.Start(kReconnectGraceMilliseconds);
  // Requests are taken off the socket by the queue thread itself, between
  // events: one thread receives, answers and replies.
  if (ipc_->IsReady()) WatchDescriptor(ipc_->GetDescriptor(), [this] { ReceiveRequests(); });
  if (IsPriorityReady()) WatchDescriptor(priority_ipc_->GetDescriptor(), [this] { ReceiveRequests(); });
  if (intake_fd_ >= 0) WatchDescriptor(intake_fd_, [this] { ReceiveRequests(); });
  if (session_watch_) {
    SetActiveSessionUser(session_watch_->ActiveUser());
    if (session_watch_->GetDescriptor() >= 0) {
      WatchDescriptor(session_watch_->GetDescriptor(), [this] {
        session_watch_->Acknowledge();
        SetActiveSessionUser(session_watch_->ActiveUser());
      });
    }
  }
  Post([this] { OnAppInit(); });
}

bool Service::IsPriorityUser(std::uint32_t uid) const {
  return uid == 0 || uid == own_uid_ || (session_uid_ && uid == *session_uid_);
}

void Service::SetActiveSessionUser(std::optional<std::uint32_t> uid) {
  if (uid == session_uid_) return;
  session_uid_ = uid;
  DebugLogger::Instance().Log("SetActiveSessionUser(): " +
                              (uid ? "user " + std::to_string(*uid) + " has priority" : std::string("no session user")));
  // Only that user (and root) may write to the priority socket; with no
  // session user it is the service's own again.
  if (IsPriorityReady() && !priority_ipc_->GiveTo(uid ? *uid : own_uid_)) {
    DebugLogger::Instance().Log("SetActiveSessionUser(): the priority socket could not be given to the user");
  }
}

void Service::ReceiveRequests() {
  // The waiting requests are taken off the socket first: the socket's queue
  // is short (net.unix.max_dgram_qlen), and a client that finds it full
  // cannot send; taking is cheap, a user's excess is dropped by the intake.
  batching_ = true;
  // The priority socket first: its senders go first in the intake anyway,
  // and its queue is never held up behind a flood of the public one.
  if (IsPriorityReady()) priority_ipc_->ReceiveSome(kRequestBatch);
  ipc_->ReceiveSome(kRequestBatch);
  batching_ = false;
  // Then a bounded share, users in turn: timers and device notices waiting
  // in the queue are not held up by a stream of requests, and a request of
  // root or of the service's own user goes first.
  for (int served = 0; served < kServePerTurn && intake_.Take(intake_text_, intake_target_); ++served) {
    TakeRequest(intake_text_, *intake_target_);
  }
  intake_target_.reset();
  if (intake_fd_ < 0) return;
  if (intake_.Empty()) {
    system::posix::sys::EventFdTake(intake_fd_);
    intake_dropping_ = false;
  } else {
    system::posix::sys::EventFdSignal(intake_fd_);
  }
}

void Service::Run() {
  Start();
  RunQueue();
  DebugLogger::Instance().Log("Service::Run(): queue stopped");
  FlushEnergyHistory();
}

bool Service::Stop() {
  // A search in progress ends first: it must not post into a stopped queue
  // whose owner is about to go.
  if (worker_) worker_->Stop();
  PostEvent(utility::StopQueueEvent());
  return true;
}

std::int64_t Service::WallNow() const {
  if (wall_clock_) return wall_clock_();
  return static_cast<std::int64_t>(std::time(nullptr));
}

// static
std::uint64_t Service::TickSeconds() {
  // The tick clock the timers run on, so that deadlines and timers agree
  // (also under virtual time).
  if (auto* timer = dynamic_cast<utility::TimerImp*>(&utility::Timer::Instance())) return timer->Now() / 1000;
  return system::posix::sys::BootTimeMilliseconds() / 1000;
}

void Service::OnAppInit() {
  DebugLogger& log = DebugLogger::Instance();
  log.Log("Program started*********************************************");
  folder_ = DataFolder::Get();
  log.Log("OnAppInit(): data folder " + folder_);
  shutdown_settings_ = ShutdownSettings();
  log.Log(std::string("OnAppInit(): shutdown.xml ") +
          (shutdown_settings_.Load(folder_) ? "read" : "not read, defaults apply"));
  log.Log(std::string("OnAppInit(): device.xml ") +
          (device_settings_.Load(folder_) ? "read" : "not read, defaults apply"));
  authorizer_->SetAdminGroup(device_settings_.admin_group);
  StartNetworkServer();
  log.Log("OnAppInit(): polling_rate " + std::to_string(device_settings_.polling_rate) + " ms, retry_rate " +
          std::to_string(device_settings_.retry_rate) + " ms, broken_sensitive " +
          std::to_string(device_settings_.broken_sensitive));
  product_ = Product(WallNow());
  LoadConfiguration();
  LoadLastEvent();
  LoadSelftest();
  LoadProduct();
  LoadSchedule();
  log.Log("OnAppInit(): runtime method " +
          std::string(configuration_.runtime_method == Configuration::kPreserve ? "preserve " : "keep run ") +
          std::to_string(configuration_.runtime_method == Configuration::kPreserve ? configuration_.preserve_time
                                                                                   : configuration_.keep_run_time) +
          " s, alarm mode " + std::to_string(configuration_.alarm_mode));

  hibernation_supported_ = power_ && power_->IsHibernationSupported();
  log.Log(std::string("OnAppInit(): hibernation ") + (hibernation_supported_ ? "supported" : "not supported"));

  schedule_.EvaluateSoon();

  if (device_manager_ != nullptr) {
    if (configure_devices_) configure_devices_(device_settings_);
    log.Log(std::string("OnAppInit(): device manager ") + (device_manager_->Start() ? "started" : "failed to start"));
    device_subscription_ = device_manager_->Subscribe(ServiceDeviceNotice(
        GetEventQueue(), [this](const std::shared_ptr<device::Device>& device) { HandleDeviceRemoved(device); }));
  }
  worker_ = std::make_unique<ExamAvailableConnection>(GetEventQueue(), [this] { OnDeviceTryConnectDone(); }, search_);
  Post([this] { OnDeviceTryConnect(); });

  history_ = std::make_unique<EventHistory>(folder_);
  history_->Maintain(WallNow());
  LoadEnergyHistory();
  ArmMidnightTimer();
}

void Service::ArmMidnightTimer() {
  const std::int64_t now = WallNow();
  // To the moment the clock shows midnight, also across a clock change.
  const std::int64_t delay = LocalClock::SecondsUntil(now, 0);
  timers_.midnight.Start(static_cast<std::uint64_t>(std::max<std::int64_t>(delay, 1)) * 1000,
           kDaySeconds * 1000);
  DebugLogger::Instance().Log("OnAppInit(): history maintenance at midnight, in " + std::to_string(delay) +
                              " s (now " + std::to_string(now) + ")");
}

int Service::SecondsAfterLocalMidnight() const { return LocalClock::SecondsAfterMidnight(WallNow()); }

void Service::OnTimerMidnight() {
  DebugLogger::Instance().Log("OnTimerMidnight(): history maintenance");
  if (history_) history_->Maintain(WallNow());
  // A day with a clock change is 23 or 25 hours long: aim at the next
  // midnight again rather than a fixed day later.
  ArmMidnightTimer();
}

void Service::OnIpcReceive(const std::string& text, const utility::Target& target) {
  if (batching_) {
    // On the queue thread, from ReceiveRequests: handled in turn after.
    if (!intake_.Add(text, target) && !intake_dropping_) {
      intake_dropping_ = true;
      DebugLogger::Instance().Log("OnIpcReceive(): a user sends more requests than are handled; its newest are "
                                  "dropped");
    }
    return;
  }
  // Any other caller goes through the queue. A flood must not grow it without
  // bound while the queue thread is busy (a slow UPS): the newest requests
  // are dropped until it catches up.
  if (queued_requests_.load() >= kMaxQueuedRequests ||
      queued_bytes_.load() + text.size() > kMaxQueuedRequestBytes) {
    if (!flooded_.exchange(true)) {
      DebugLogger::Instance().Log("OnIpcReceive(): too many requests wait; the newest are dropped");
    }
    return;
  }
  queued_requests_ += 1;
  queued_bytes_ += text.size();
  Post([this, text, client = std::shared_ptr<utility::Target>(target.Clone())] { HandleRequest(text, *client, true); });
}

void Service::PostRequest(const std::string& text, const utility::Target& target) {
  Post([this, text, client = std::shared_ptr<utility::Target>(target.Clone())] { HandleRequest(text, *client, false); });
}

void Service::DrainPendingRequests() {
  // Requests that came while the UPS was briefly gone are answered now that
  // it is back or the grace time is over: users in turn, the priority users
  // first, each user's in arrival order.
  std::string text;
  std::unique_ptr<utility::Target> target;
  pending_dropping_ = false;
  while (pending_.Take(text, target)) Dispatch(text, *target);
}

void Service::Dispatch(const std::string& text, const utility::Target& target) { authorizer_->Submit(text, target); }


void Service::HandleDeviceRemoved(const std::shared_ptr<device::Device>& removed) {
  auto* base = dynamic_cast<ups::base::UpsBase*>(ups_.get());
  if (base == nullptr || base->GetDevice() != removed) return;
  DebugLogger::Instance().Log("HandleDeviceRemoved(): the UPS's device was removed");
  ReportDeviceLost();
}

void Service::HandleRequest(const std::string& text, const utility::Target& target, bool counted) {
  if (counted) {
    queued_requests_ -= 1;
    queued_bytes_ -= text.size();
    if (queued_requests_.load() == 0) flooded_ = false;
  }
  TakeRequest(text, target);
}

void Service::TakeRequest(const std::string& text, const utility::Target& target) {
  if (timers_.reconnect_grace.IsRunning() || !pending_.Empty()) {
    // A user's excess is dropped; other users keep their share.
    if (!pending_.Add(text, target)) {
      if (!pending_dropping_) {
        DebugLogger::Instance().Log("HandleRequest(): too many requests wait for the UPS; the newest are dropped");
      }
      pending_dropping_ = true;
    }
    return;
  }
  Dispatch(text, target);
}

bool Service::LoadConfiguration() { return configuration_.Load(folder_); }
bool Service::SaveConfiguration() { return configuration_.Save(folder_); }
bool Service::LoadProduct() { return product_.Load(folder_); }
bool Service::SaveProduct() { return product_.Save(folder_); }
bool Service::LoadSelftest() { return selftest_.Load(folder_); }
bool Service::SaveSelftest() { return selftest_.Save(folder_); }
bool Service::LoadLastEvent() { return last_event_.Load(folder_); }
bool Service::SaveLastEvent() { return last_event_.Save(folder_); }

}  // namespace veltrix::kelvo::daemon
