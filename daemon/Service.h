#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "settings/Configuration.h"
#include "settings/DeviceSettings.h"
#include "settings/EnergyHistory.h"
#include "settings/SampleHistory.h"
#include "settings/EventHistory.h"
#include "daemon/ExamAvailableConnection.h"
#include "daemon/MonitorPacing.h"
#include "settings/LastEvent.h"
#include "settings/Product.h"
#include "daemon/PushAuthority.h"
#include "daemon/PushAuthorizer.h"
#include "daemon/RequestIntake.h"
#include "daemon/SessionWatch.h"
#include "daemon/ScheduleRunner.h"
#include "daemon/ServiceTimers.h"
#include "daemon/UpsChangeRelay.h"
#include "settings/Schedule.h"
#include "settings/SelfTestRecord.h"
#include "settings/ShutdownSettings.h"
#include "device/DeviceManager.h"
#include "nut/NutServer.h"
#include "system/PowerManagement.h"
#include "system/Process.h"
#include "ups/base/Ups.h"
#include "utility/EventQueueAdaptor.h"
#include "utility/IpcNames.h"
#include "utility/IpcUser.h"
#include "utility/Target.h"
#include "utility/posix/IpcImp.h"

namespace veltrix::kelvo::daemon {

// The one object that owns the UPS inside kelvod: the connection lifecycle,
// the power monitor, the shutdown procedure, suspend handling and the state
// files. All of its logic runs on its queue thread (the thread that calls
// Run, or a test thread that calls Start and drives the queue itself); other
// threads only post events to it, or call Stop. Every operation below that
// is not marked otherwise is for the queue thread.
class Service : public utility::EventQueueAdaptor, public utility::IpcUser {
 public:
  // Power conditions. 1, 2, 3 and 6 are failures: the load runs on battery
  // because of the input.
  static constexpr int kNormal = 0;
  static constexpr int kBlackout = 1;
  static constexpr int kUnderVoltage = 2;
  static constexpr int kOverVoltage = 3;
  static constexpr int kBoost = 4;
  static constexpr int kBuck = 5;
  static constexpr int kFrequencyFailure = 6;
  static bool IsFailure(int condition);

  // Shutdown procedure states.
  static constexpr int kShutdownNone = 0;
  static constexpr int kShutdownWarn = 1;
  static constexpr int kShutdownAbort = 2;
  static constexpr int kShutdownHold = 3;
  static constexpr int kShutdownDone = 4;
  // Shutdown reasons, in rising number; 0 is none.
  static constexpr int kReasonPowerOutage = 1;
  static constexpr int kReasonBatteryCritical = 2;
  static constexpr int kReasonCommunicationLost = 3;
  static constexpr int kReasonSchedule = 4;
  // System actions taken at the end of the procedure.
  static constexpr int kActionNone = 0;
  static constexpr int kActionHibernate = 1;
  static constexpr int kActionPowerOff = 2;
  // How long the hold lasts and how often the UPS is asked, milliseconds.
  static constexpr unsigned kHoldMilliseconds = 5000;
  static constexpr unsigned kReconnectGraceMilliseconds = 3000;
  // A UPS that stops answering is reported lost within this time of its
  // last answer, on mains and on battery (see ApplySilenceLimit).
  static constexpr int kLostOnMainsWithinMilliseconds = 5000;
  static constexpr int kLostOnBatteryWithinMilliseconds = 2000;
  static constexpr int kShortestSilenceLimitMilliseconds = 1500;
  // How long after the system took the action the machine must have
  // announced that it goes down; after that monitoring resumes.
  static constexpr unsigned kSystemActionWatchMilliseconds = 60000;
  // Bounds against a flood of requests: those received but not yet taken by
  // the queue thread, and those held during the reconnect grace (each
  // user's at most kMaxPendingPerUser, at most kMaxPendingUsers users, the
  // priority users always let in). Beyond either the newest are dropped (no
  // reply, as for a lost datagram).
  static constexpr std::size_t kMaxQueuedRequests = 256;
  static constexpr std::size_t kMaxQueuedRequestBytes = 512 * 1024;
  static constexpr std::size_t kMaxPendingPerUser = 8;
  static constexpr std::size_t kMaxPendingUsers = 8;

  // Seconds since 1970, as the service sees the wall clock.
  using WallClock = std::function<std::int64_t()>;

  Service();
  ~Service() override;

  // Any thread. Whether the service's socket is bound. False when another
  // instance owns it; such a service must not be run.
  bool IsReady() const { return ipc_->IsReady(); }
  // Why the socket could not be bound; one line for the user.
  std::string GetIpcProblem() const {
    return ipc_->GetProblem().empty() ? "cannot bind " + utility::IpcNames::Server() : ipc_->GetProblem();
  }

  // Starts (as Start) and runs the queue until a StopQueueEvent arrives. The calling thread becomes the queue thread.
  void Run();
  // The first half of Run, for an owner that drives the queue itself
  // (GetEventQueue().DispatchPending()).
  void Start();
  // Any thread: ends a search in progress, then asks the queue to stop.
  bool Stop();

  // The queue's first task: reads the settings and state files, then starts the
  // connection search and the daily maintenance.
  virtual void OnAppInit();

  // Before Start: the service's timers fire on its own queue thread, in
  // the same wait as its events and requests, instead of on the process's
  // timer thread (one wake-up a tick instead of two). Without it they use
  // the process's timer service, which a test may run on virtual time.
  void RunTimersOnQueue();

  // Before Start: where the active session's user is learnt. Without one
  // (tests) only SetActiveSessionUser names it.
  void UseSessionWatch(std::unique_ptr<SessionWatch> watch) { session_watch_ = std::move(watch); }
  // Queue thread. The active session's user (none: no one): its requests,
  // as root's and the service's own user's, go before other users' and may
  // use the priority socket, which is given to that user.
  void SetActiveSessionUser(std::optional<std::uint32_t> uid);
  // Whether `uid`'s requests go first: root, the service's own user, the
  // active session's user.
  bool IsPriorityUser(std::uint32_t uid) const;
  // Any thread: whether the priority socket is bound.
  bool IsPriorityReady() const { return priority_ipc_ && priority_ipc_->IsReady(); }

  // Before Start: how the connection worker looks for a UPS (by default it
  // finds none).
  void SetConnectionSearch(ExamAvailableConnection::Search search) { search_ = std::move(search); }
  // Before Start: the device manager to start once device.xml is read
  // (`configure` hands it the settings), and to hear removals from. Without
  // one the service watches no devices (tests).
  void UseDeviceManager(device::DeviceManager& manager,
                        std::function<void(const DeviceSettings&)> configure) {
    device_manager_ = &manager;
    configure_devices_ = std::move(configure);
  }
  // Before Start: what hibernates or powers off the machine. Without one the
  // service takes no system action and counts hibernation as unsupported.
  // The sleep that the backend announces itself reaches the queue thread as
  // the machine's own sleep and resume notices.
  void UsePowerManagement(std::unique_ptr<system::PowerManagement> power);
  // Before Start: the wall clock (tests run it beside virtual time).
  void SetWallClock(WallClock clock) { wall_clock_ = std::move(clock); }
  // Before Start: who decides on pushes from other users (polkit on the
  // system bus by default).
  void UsePushAuthority(std::unique_ptr<PushAuthority> authority);

  // The connection lifecycle.
  void OnDeviceTryConnect();
  void OnDeviceTryConnectDone();
  bool OnDeviceConnected();
  virtual void OnDeviceDisconnected();
  // Reports the loss of the UPS once; later reports are ignored until a
  // connection succeeds again.
  void ReportDeviceLost();
  // Tells the UPS how long it may stay silent before it counts as lost, by
  // the present power condition; after each poll.
  void ApplySilenceLimit();

  // The power monitor: one reading of the UPS; false when it was lost.
  virtual bool OnTimerDeviceMonitor();
  // The UPS has told of a change of its values: the monitor reads it at
  // once, unless its readings are counting (MonitorPacing).
  void OnUpsValuesChanged();
  // Writes the keep-run time into the UPS as its low-runtime limit when the
  // runtime method is keep-run; false when the UPS was lost.
  bool ApplyKeepRunThreshold();
  // After the runtime settings changed: applies them to a power failure in
  // progress; false when the UPS was lost.
  bool RestartPreserveAfterChange();
  // Closes the running condition record and opens one for `condition`.
  void RecordPowerCondition(int condition);

  // The alarm policy of configuration.xml; false when the UPS was lost.
  bool ApplyAlarmPolicy();
  bool AdoptUpsAlarmState();
  bool ScheduleAlarmPeriod();

  // The shutdown procedure.
  void ShutdownProcedureOccur(int reason);
  void CancelShutdownProcedure();
  void ExtendShutdownHold();
  void TurnUpsOutputOff(int reason);
  void RunExternalCommand();
  // Whether the end of the hold would hibernate now rather than power off:
  // the user chose hibernation, shutdown.xml does not suppress it, and the
  // system allows it at this moment.
  bool WillHibernate() const;

  // The network UPS protocol (when device.xml turns it on): hands the server
  // what it answers from now on, built from the last reading.
  void PublishNetworkStatus();
  // Null when the network protocol is not served.
  const nut::NutServer* GetNetworkServer() const { return network_.get(); }

  // Suspend and resume.
  bool FreezeBeforeSuspend();
  void OnBeforeEnterSuspend();
  void OnAfterResumeSuspend();

  // Notifications of the hostings (bound to the notification adaptor's
  // messages). Power event 0 (may suspend?) and 4 (suspending) freeze the
  // service before they return; 2 (suspend refused), 6 and 7 (resumed)
  // search for the UPS again. Answers 1 to the query, else 0.
  long OnPowerBroadcast(int message, long power_event, long lparam);
  // The machine is about to shut down: freeze before returning.
  long OnShutdownNotice(int message, long wparam, long lparam);

  // State files, in the data folder.
  bool LoadConfiguration();
  bool SaveConfiguration();
  bool LoadProduct();
  bool SaveProduct();
  bool LoadSelftest();
  bool SaveSelftest();
  bool LoadLastEvent();
  bool SaveLastEvent();

  // The transport hands over one request. On the queue thread, while
  // ReceiveRequests takes requests off the socket, it joins that batch; from
  // any other thread it is posted to the queue thread, unless
  // kMaxQueuedRequests or kMaxQueuedRequestBytes are already waiting there.
  void OnIpcReceive(const std::string& text, const utility::Target& target) override;
  // Any thread: hands one request to the queue thread outside the flood
  // bound of OnIpcReceive (for tests that post floods of their own).
  void PostRequest(const std::string& text, const utility::Target& target);
  // Answers, in arrival order, the requests held back while the UPS was
  // briefly gone.
  void DrainPendingRequests();
  // The hostings' wall-clock notice: acts as a "time_change" push.
  long OnTimeChange(int message, long wparam, long lparam);

  // The reply text for one request; false when the text is not a
  // well-formed document (no reply is then sent). Each poll item is built at
  // most once per request, in the place of its first mention; at most
  // kMaxPushItems push items are handled, the rest ignored. Also what ProcessRequest
  // sends; open for tests and the fuzz target. A reply longer than
  // kMaxReplyText keeps the leading items that fit (the rest is logged and
  // left out), so that it stays one well-formed message.
  bool BuildReply(const std::string& text, std::string& reply);
  // The longest reply text: a message less its prefix (up to ten digits of
  // process id and a colon).
  static constexpr std::size_t kMaxReplyText = utility::Ipc::kMaxReply - 11;
  static constexpr std::size_t kMaxPushItems = 16;

  // The poll builders: each appends at most one element to the reply's
  // "poll" element. A UPS error stops the builder, keeps what it appended
  // and reports the UPS lost.
  void PollNotification(pugi::xml_node poll);
  void PollMuteUiState(pugi::xml_node poll);
  void PollRuntime(pugi::xml_node poll);
  void PollVoltageAdjust(pugi::xml_node poll);
  void PollVoltageSensitivity(pugi::xml_node poll);
  void PollSelftest(pugi::xml_node poll);
  void PollCurrentStatus(pugi::xml_node poll);
  void PollSpecification(pugi::xml_node poll);
  void PollShutdown(pugi::xml_node poll);

  // The push handlers: each gets the request's child element. Values that
  // do not parse, or lie outside their range, keep the setting.
  void PushAlarmMute(pugi::xml_node element);
  void PushNotification(pugi::xml_node element);
  void PushRuntime(pugi::xml_node element);
  void PushVoltageAdjust(pugi::xml_node element);
  void PushVoltageSensitivity(pugi::xml_node element);
  void PushSelftest(pugi::xml_node element);
  void PushShutdown(pugi::xml_node element);
  void PushTimeChange(pugi::xml_node element);

  // Read access for the replies and for tests.
  const std::shared_ptr<ups::base::Ups>& GetUps() const { return ups_; }
  bool IsDeviceLost() const { return device_lost_; }
  bool IsDeviceUnusable() const { return device_unusable_; }
  int GetConnectionCount() const { return connection_count_; }
  int GetConfigChangeCount() const { return config_change_count_; }
  int GetPowerCondition() const { return condition_; }
  std::int64_t GetConditionStartTime() const { return condition_start_; }
  bool IsRuntimeLow() const { return runtime_low_; }
  bool IsBatteryCritical() const { return battery_critical_; }
  bool IsJudgeByRuntime() const { return judge_by_runtime_; }
  bool IsHibernationSupported() const { return hibernation_supported_; }
  int GetShutdownState() const { return shutdown_state_; }
  int GetShutdownReason() const { return shutdown_reason_; }
  // Seconds on the tick clock at which the reason's warning ends; 0: none.
  std::uint64_t GetShutdownDeadline(int reason) const { return deadlines_.at(static_cast<std::size_t>(reason)); }
  int GetSystemAction() const { return system_action_; }
  // The system action that could not be taken in the last procedure
  // (kActionNone: none); reported until the next procedure begins.
  int GetFailedAction() const { return failed_action_; }
  int GetCurrentTestResult() const { return current_test_result_; }
  const ServiceTimers& GetTimers() const { return timers_; }
  const ShutdownSettings& GetShutdownSettings() const { return shutdown_settings_; }
  const DeviceSettings& GetDeviceSettings() const { return device_settings_; }
  const Configuration& GetConfiguration() const { return configuration_; }
  // For the settings requests; SaveConfiguration writes it.
  Configuration& GetConfiguration() { return configuration_; }
  const Product& GetProduct() const { return product_; }
  const SelfTestRecord& GetSelftest() const { return selftest_; }
  const LastEvent& GetLastEvent() const { return last_event_; }
  const Schedule& GetSchedule() const { return schedule_.GetSchedule(); }
  const ScheduleRunner& GetScheduleRunner() const { return schedule_; }
  // Null before OnAppInit.
  const EnergyHistory* GetEnergyHistory() const { return energy_.get(); }
  // The energy of the hour in progress, today, the last week, month and
  // year in watt-hours.
  EnergyHistory::Totals GetEnergyTotals() const;
  // Null before OnAppInit.
  const SampleHistory* GetSampleHistory() const { return samples_.get(); }
  std::int64_t GetNextSwitchOnTime() const { return schedule_.GetNextSwitchOnTime(); }
  // Null before OnAppInit.
  const EventHistory* GetHistory() const { return history_.get(); }
  utility::Ipc& GetIpc() { return *ipc_; }
  std::size_t GetPendingRequestCount() const { return pending_.Size(); }
  // Any thread: requests received and not yet taken by the queue thread.
  std::size_t GetQueuedRequestCount() const { return queued_requests_.load(); }
  const PushAuthorizer& GetPushAuthorizer() const { return *authorizer_; }

  // Seconds since 1970 now, and seconds on the tick clock now.
  std::int64_t WallNow() const;
  static std::uint64_t TickSeconds();

 protected:
  // One client request.
  virtual void ProcessRequest(const std::string& text, const utility::Target& target);
  // The weekly schedule's and the statistics' entries of the request
  // tables. A push that changes the table saves schedule.xml and
  // re-evaluates the schedule.
  virtual void PollSchedules(pugi::xml_node poll, bool recent);
  virtual void PushSchedules(pugi::xml_node element);
  virtual void PollStatistics(pugi::xml_node poll);
  // The charts' data of the last day or week (the "history" item).
  virtual void PollHistory(pugi::xml_node poll, bool week);
  // Reads schedule.xml.
  virtual void LoadSchedule();
  // Computes the next switch-off and switch-on and arms the switch-off less
  // the lead time (ScheduleRunner::Evaluate).
  virtual void EvaluateSchedule();
  // The self-test request: starts the UPS's quick test, which the monitor
  // then follows. Without a usable UPS, or when the UPS fails, the request
  // is refused (self-test state 6).
  virtual void OnDoDeviceTest();
  // Reads history_watt.xml and history_sample.xml (empty tables when they
  // are missing).
  virtual void LoadEnergyHistory();
  // Once a minute while a UPS is connected: its input voltage, load and
  // battery charge into the sample history, and, for a UPS that reports its
  // load, its load in watts into the energy table.
  virtual void OnTimerLoadSampling();
  // Writes samples the files do not hold yet; when sampling ends.
  void FlushEnergyHistory();
  // The schedule's next switch-on time (seconds since 1970; 0: none),
  // handed to the UPS with a scheduled shutdown.
  void SetNextSwitchOnTime(std::int64_t time) { schedule_.SetNextSwitchOnTime(time); }

 private:
  // A request that another thread handed to OnIpcReceive, on the queue
  // thread; `counted` against kMaxQueuedRequests.
  void HandleRequest(const std::string& text, const utility::Target& target, bool counted);
  // One request, from the socket or posted by OnIpcReceive or PostRequest.
  void TakeRequest(const std::string& text, const utility::Target& target);
  // Takes the requests waiting on the socket (at most kRequestBatch) into
  // the intake, then handles at most kServePerTurn of the intake's, users in
  // turn, so that timers and device notices are not held up; while more
  // wait, intake_fd_ stays readable and brings the queue thread back.
  void ReceiveRequests();
  static constexpr int kRequestBatch = 16;
  static constexpr int kServePerTurn = 4;
  // A request on its way to ProcessRequest: the push authorizer decides
  // whether its pushes may act.
  void Dispatch(const std::string& text, const utility::Target& target);
  std::unique_ptr<PushAuthorizer> NewAuthorizer(std::unique_ptr<PushAuthority> authority);
  // The device manager saw `device` go: reports the UPS lost if it was its own.
  void HandleDeviceRemoved(const std::shared_ptr<device::Device>& device);
  // The UPS told of a change (UpsChangeRelay): looks at it at once.
  void HandleUpsValuesChanged();
  // What paces the monitor now; and the delay to its next reading, given
  // the polling period.
  MonitorPacing::State PacingState();
  unsigned NextMonitorLook(unsigned polling_ms);
  void ArmMidnightTimer();
  void OnTimerMidnight();

  // The monitor's steps.
  int ClassifyInput(ups::base::Ups& ups);
  void OnPowerFailureBegins(ups::base::Ups& ups);
  void OnPowerFailureEnds();
  void OnPowerFailureContinues(ups::base::Ups& ups);
  bool FollowSelfTest(ups::base::Ups& ups);
  bool RecordTestResult(ups::base::Ups& ups, int code);
  void TraceReading(ups::base::Ups& ups);
  // After a reconnection during a power failure: the outage countdown goes
  // on from where it was.
  void ResumePreserveCountdown();

  // The shutdown procedure's timers.
  void OnTimerPreserveExpired();
  void OnTimerKeepRunExpired();
  void OnTimerCommunicateLostTimeout();
  void OnTimerShutdownWarnExpired();
  void OnTimerShutdownHoldExpired();
  void OnTimerShutdownCmdResultPolling();
  // Hibernates, or powers off; when the system refuses both, tells the user
  // and resumes monitoring.
  void TakeSystemAction(int action);
  // The system took the action but the machine did not announce that it
  // goes down.
  void OnTimerSystemActionWatch();
  // After a system action that did not take the machine down: the UPS keeps
  // the computer powered and the monitor runs again.
  void ResumeAfterFailedAction(int action);
  void OnTimerScheduleAction();
  void OnTimerAlarmPeriod(bool period_starts);
  int WarningTime(int reason) const;
  void ReapExternalCommands();

  // Starts the network protocol's server when device.xml asks for it.
  void StartNetworkServer();

  // Captures the UPS's static data into the product record.
  void RefreshProduct(ups::base::Ups& ups);
  int SecondsAfterLocalMidnight() const;

  std::string folder_;
  ShutdownSettings shutdown_settings_;
  DeviceSettings device_settings_;
  Configuration configuration_;
  Product product_;
  SelfTestRecord selftest_;
  LastEvent last_event_;
  std::unique_ptr<EventHistory> history_;
  std::unique_ptr<EnergyHistory> energy_;
  std::unique_ptr<SampleHistory> samples_;
  std::unique_ptr<system::PowerManagement> power_;
  WallClock wall_clock_;
  bool hibernation_supported_ = false;

  // The connection.
  std::shared_ptr<ups::base::Ups> ups_;
  ExamAvailableConnection::Search search_;
  device::DeviceManager* device_manager_ = nullptr;
  std::function<void(const DeviceSettings&)> configure_devices_;
  int device_subscription_ = -1;
  std::unique_ptr<ExamAvailableConnection> worker_;
  bool device_unusable_ = false;
  bool device_lost_ = false;
  int failed_attempts_ = 0;
  // Until the first search has ended, requests wait as in the reconnect
  // grace: before it, no answer could tell a UPS from none.
  bool starting_up_ = true;
  std::uint16_t connection_count_ = 0;
  int config_change_count_ = 0;
  bool judge_by_runtime_ = true;
  // Requests held during the reconnect grace: each user's in turn.
  RequestIntake pending_;
  // Requests taken off the socket, not yet handled: each user's in turn.
  RequestIntake intake_;
  // Readable while the intake holds requests (an eventfd; -1 if none).
  int intake_fd_ = -1;
  bool intake_dropping_ = false;
  // One request's room while it is handled, reused.
  std::string intake_text_;
  std::unique_ptr<utility::Target> intake_target_;
  bool batching_ = false;
  bool pending_dropping_ = false;
  const std::uint32_t own_uid_;
  std::optional<std::uint32_t> session_uid_;
  std::unique_ptr<SessionWatch> session_watch_;
  // The flood bound of OnIpcReceive (the receiver thread counts up, the
  // queue thread down).
  std::atomic<std::size_t> queued_requests_{0};
  std::atomic<std::size_t> queued_bytes_{0};
  std::atomic<bool> flooded_{false};
  // While a request whose pushes were refused is handled.
  bool pushes_refused_ = false;
  std::unique_ptr<PushAuthorizer> authorizer_;
  // The requests' own state: the computed overload flag's hysteresis and
  // when the last "time_change" was acted on (seconds since 1970; 0: never).
  bool overload_latch_ = false;
  std::int64_t last_time_change_ = 0;
  // The values the last trace line showed; unset after a loss, so that the
  // next connection's first reading is traced.
  struct Reading {
    bool readable = false;
    bool ac_present = false;
    int input_voltage = 0;
    int output_voltage = 0;
    int load_percent = 0;
    int battery_capacity = 0;
    int runtime = 0;
    bool charging = false;
    bool battery_low = false;
    bool operator==(const Reading&) const = default;
  };
  std::optional<Reading> last_reading_;
  std::string reply_buffer_;

  // The power monitor.
  int condition_ = kNormal;
  bool previous_ac_present_ = false;
  int poll_counter_ = 0;
  int last_test_code_ = 6;
  bool test_ended_ = false;
  std::int64_t condition_start_ = 0;
  std::uint64_t failure_clock_ = 0;
  bool runtime_low_ = false;
  bool battery_critical_ = false;
  std::int64_t test_start_ = 0;
  // Idle until a test is asked for: 6 reads as a refusal.
  int current_test_result_ = 0;
  bool previous_in_progress_ = false;
  bool test_running_ = false;
  int no_test_count_ = 0;

  // The shutdown procedure.
  int shutdown_state_ = kShutdownNone;
  int shutdown_reason_ = 0;
  std::array<std::uint64_t, 5> deadlines_{};
  int system_action_ = kActionNone;
  // The UPS took an output-off command in this procedure.
  bool output_off_sent_ = false;
  int failed_action_ = kActionNone;
  // The system took the action; the machine has not announced its going
  // down yet.
  bool awaiting_system_action_ = false;
  // The external command ran in this power failure; it runs once in each.
  bool external_command_ran_ = false;
  std::vector<std::unique_ptr<system::Process>> external_commands_;

  // The service's own timers when they run on its queue thread; else null.
  std::unique_ptr<utility::TimerImp> own_timer_;
  utility::Timer& Timers() { return own_timer_ ? *own_timer_ : utility::Timer::Instance(); }
  // After own_timer_: they leave its entries before it goes.
  ServiceTimers timers_;
  ScheduleRunner schedule_;
  // The network protocol's server (its own thread), fed from the queue thread.
  std::unique_ptr<nut::NutServer> network_;
  // Requests are taken off its socket on the queue thread (ReceiveRequests).
  std::unique_ptr<utility::posix::IpcImp> ipc_;
  // Hands the UPS's change notices to the queue.
  std::shared_ptr<UpsChangeRelay> change_relay_;
  // The socket of root and the active session's user (replies leave by
  // ipc_); requests of others that reach it are dropped.
  std::unique_ptr<utility::posix::IpcImp> priority_ipc_;
};

}  // namespace veltrix::kelvo::daemon
