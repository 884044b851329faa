/*
 * Links the client pages to the daemon through one event queue. Calls from other threads and IPC
 * replies from the receiver thread are only posted as events, so every handler and all kept state
 * run on the queue's thread. Handlers send requests over the transport, push documents for the
 * pages onto a mutex-guarded outbox and call Notify, and TakeDelivered drains it. A status timer
 * notices whether the service answers and, when it does after a gap, asks for every page once.
 * Each status reply is compared with the remembered one to start follow-up polls and to decide
 * mute-state documents.
 */
#include "client/DaemonLink.h"

#include <pugixml.hpp>

#include <cstring>

#include "client/ReplyText.h"
#include "protocol/ReplyReader.h"
#include "protocol/RequestBuilder.h"
#include "system/posix/Syscall.h"
#include "utility/IpcEventReceive.h"
#include "utility/IpcEventSend.h"
#include "utility/StopQueueEvent.h"
#include "utility/Timer.h"
#include "utility/posix/IpcImp.h"

namespace veltrix::kelvo::client {
namespace {

// Posted once by StartInline, so the first ratings request and the status timer are set up on the
// queue's thread.
class AppInitEvent : public utility::Event {
 public:
  AppInitEvent() : Event("ClientAppInitEvent") {}
};

// Carries preference XML to the queue, so settings are merged and written only there.
class PreferenceEvent : public utility::IpcEvent {
 public:
  explicit PreferenceEvent(std::string text = {}) : IpcEvent("ClientPreferenceEvent", std::move(text)) {}
};

class RefreshPagesEvent : public utility::Event {
 public:
  RefreshPagesEvent() : Event("ClientRefreshPagesEvent") {}
};

using protocol::RequestBuilder;
using protocol::VoltageCondition;
namespace element = protocol::element;

constexpr const char* kYes = protocol::Word(protocol::YesNo::kYes);
constexpr const char* kNo = protocol::Word(protocol::YesNo::kNo);

// A condition that is a power problem (the alarm may sound).
bool IsFailure(std::optional<VoltageCondition> condition) {
  // An empty optional compares unequal to every value, so a missing condition is never a failure.
  return condition == VoltageCondition::kZero || condition == VoltageCondition::kUnder ||
         condition == VoltageCondition::kOver || condition == VoltageCondition::kInputFrequencyFail;
}

std::string Text(const pugi::xml_node& parent, const char* name) {
  return protocol::ReplyReader::ChildText(parent, name);
}

// Prints the node without indentation or line breaks, giving the specification to the settings as
// one string.
std::string ToString(const pugi::xml_node& node) {
  struct Writer : pugi::xml_writer {
    std::string out;
    void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
  } writer;
  node.print(writer, "", pugi::format_raw);
  return writer.out;
}

}  // namespace

const std::string DaemonLink::kStatusPoll = RequestBuilder::PollStatusAndShutdown();

// Without a settings path, preferences stay in memory and are never written. A transport factory,
// when given, replaces the default posix IPC and receives this object as the one replies go to.
DaemonLink::DaemonLink(TransportFactory transport, std::string settings_path)
    : TimerEventAdaptor(GetEventQueue()),
      transport_factory_(std::move(transport)),
      settings_path_(std::move(settings_path)) {
  if (!settings_path_.empty()) settings_ = KelvoSettings::Read(settings_path_);
  if (transport_factory_) {
    ipc_ = transport_factory_(this);
  } else {
    ipc_ = std::make_unique<utility::posix::IpcImp>(this, false);
  }
}

DaemonLink::~DaemonLink() {
  // The receiver thread ends first, so that nothing is posted during teardown.
  ipc_.reset();
  Stop();
}

// Handlers are registered before AppInitEvent is posted so it finds its handler; the queue runs
// later, through Run or the thread Start begins.
void DaemonLink::StartInline() {
  RegisterHandler(AppInitEvent(), &DaemonLink::HandleAppInit);
  RegisterHandler(utility::IpcEventReceive(), &DaemonLink::HandleReceive);
  RegisterHandler(utility::IpcEventSend(), &DaemonLink::HandleSend);
  RegisterHandler(PreferenceEvent(), &DaemonLink::HandlePreference);
  RegisterHandler(RefreshPagesEvent(), &DaemonLink::HandleRefreshPages);
  PostEvent(AppInitEvent());
}

bool DaemonLink::Start() {
  StartInline();
  // Remembered so that Stop waits only for a thread that was really started.
  thread_started_ = StartThread();
  return thread_started_;
}

int DaemonLink::Run() {
  RunQueue();
  return 0;
}

// stopped_ makes a second call a no-op, since the destructor calls Stop again.
void DaemonLink::Stop() {
  if (stopped_) return;
  stopped_ = true;
  PostEvent(utility::StopQueueEvent());
  // Not waited for when Stop runs on the queue's own thread, which would wait for itself forever.
  if (thread_started_ && static_cast<std::uint32_t>(system::posix::sys::GetThreadId()) != GetThreadId()) {
    GetThread().Wait(-1);
  }
  // The queue has ended (or is driven by the caller): no handler arms a
  // timer any more.
  KillTimerSlot(&status_timer_);
  KillTimerSlot(&selftest_timer_);
  KillTimerSlot(&schedule_timer_);
}

// The slot is reset so later id comparisons in OnTimerEvent never match a killed timer and a
// second kill does nothing.
void DaemonLink::KillTimerSlot(int* id) {
  if (*id != utility::Timer::kNoTimer) KillTimer(*id);
  *id = utility::Timer::kNoTimer;
}

void DaemonLink::Send(const std::string& document) { PostEvent(utility::IpcEventSend(document)); }

void DaemonLink::RefreshPages() { PostEvent(RefreshPagesEvent()); }

void DaemonLink::HandleRefreshPages(utility::Event&) {
  last_status_reply_.clear();  // the next status reaches the pages even when it repeats
  Deliver("<poll>" + settings_.ToXml() + "</poll>");
  // While the service is missing, the pages get only the settings, plus the not-ready notice once
  // it has been announced; otherwise ratings are asked for and their reply triggers
  // RequestEveryPage.
  if (not_ready_) {
    if (missing_announced_) Deliver("<poll><service_not_ready>yes</service_not_ready></poll>");
    return;
  }
  Deliver("<poll><service_not_ready>no</service_not_ready></poll>");
  SendToService(RequestBuilder::PollRatings());
  refresh_after_specification_ = true;
}

void DaemonLink::UpdatePreference(const std::string& preference_xml) { PostEvent(PreferenceEvent(preference_xml)); }

// Copies and clears under the lock, so Deliver can keep appending meanwhile; documents come out in
// the order they were delivered.
std::vector<std::string> DaemonLink::TakeDelivered() {
  std::lock_guard<std::mutex> lock(outbox_mutex_);
  std::vector<std::string> documents(outbox_.begin(), outbox_.end());
  outbox_.clear();
  return documents;
}

// Runs on the receiver thread and only posts, leaving all kept state to the queue thread.
void DaemonLink::OnIpcReceive(const std::string& text, const utility::Target&) {
  PostEvent(utility::IpcEventReceive(text));
}

void DaemonLink::Deliver(const std::string& document) {
  {
    std::lock_guard<std::mutex> lock(outbox_mutex_);
    outbox_.push_back(document);
  }
  Notify();
}

// False with no transport or a failed send; OnStatusPoll reads false as the service missing.
bool DaemonLink::SendToService(const std::string& document) { return ipc_ && ipc_->SendToPeer(document); }

void DaemonLink::HandleAppInit(utility::Event&) {
  SendToService(RequestBuilder::PollRatings());
  status_timer_ = SetTimer(0, kStatusPollMs, 0);
}

// A tick that races Stop is dropped.
void DaemonLink::OnTimerEvent(int id) {
  if (stopped_) return;
  if (id == status_timer_) {
    OnStatusPoll();
  } else if (id == selftest_timer_) {
    SendToService(RequestBuilder::PollSelftest());
  } else if (id == schedule_timer_) {
    schedule_timer_ = utility::Timer::kNoTimer;  // one-shot: the entry has ended
    SendToService(RequestBuilder::PollSchedules(true));
  }
}

// A failed send announces the loss once, clears the kept status and marks not_ready_; a successful
// send with not_ready_ clear does nothing more. A success while not_ready_ is set resets both
// flags, tells the pages the service is ready and asks for the data pages and then the
// specification in two separate polls.
void DaemonLink::OnStatusPoll() {
  if (!SendToService(kStatusPoll)) {
    if (!missing_announced_) {
      missing_announced_ = true;
      ClearKeptStatus();
      Deliver("<poll><service_not_ready>yes</service_not_ready></poll>");
    }
    not_ready_ = true;
    if (!preferences_delivered_) {
      preferences_delivered_ = true;
      Deliver("<poll>" + settings_.ToXml() + "</poll>");
    }
    return;
  }
  if (!not_ready_) return;
  // Back (or there for the first time): the pages learn it and everything
  // they show is asked for once.
  not_ready_ = false;
  missing_announced_ = false;
  if (!preferences_delivered_) {
    preferences_delivered_ = true;
    Deliver("<poll>" + settings_.ToXml() + "</poll>");
  }
  Deliver("<poll><service_not_ready>no</service_not_ready></poll>");
  std::vector<RequestBuilder::PollItem> refresh = {
      {element::kNotification}, {element::kStatistics}, {element::kRuntime}};
  if (settings_.display.Flag("available_selftest")) refresh.push_back({element::kSelftest});
  SendToService(RequestBuilder::Poll(refresh));
  std::vector<RequestBuilder::PollItem> description = {{element::kSpecification}};
  if (settings_.display.Flag("available_schedule")) description.push_back({element::kSchedules});
  SendToService(RequestBuilder::Poll(description));
}

// Forgetting comm_lost_ makes the next "no" count as a return, so ratings are asked for again;
// forgetting the device count means the next one starts no ratings request; resetting condition_
// means no mute state is derived from the next status.
void DaemonLink::ClearKeptStatus() {
  last_status_reply_.clear();
  comm_lost_.clear();
  alarm_silence_.clear();
  power_supplied_.clear();
  config_change_count_.clear();
  device_change_count_.clear();
  battery_testing_.clear();
  condition_.reset();
}

void DaemonLink::HandleSend(utility::Event& event) {
  const std::string& text = static_cast<utility::IpcEvent&>(event).GetText();
  SendToService(text);
  // What a request starts is followed up: a self-test is polled until the
  // status reports it running, a new schedule's next times are asked for.
  pugi::xml_document document;
  if (!document.load_string(text.c_str())) return;
  pugi::xml_node push = document.child(element::kPush);
  if (!push) return;
  // Any earlier self-test timer is killed first, so only one polls at a time.
  if (push.child(element::kSelftest)) {
    KillTimerSlot(&selftest_timer_);
    selftest_timer_ = SetTimer(kSelfTestPollMs, kSelfTestPollMs, kSelfTestPollCount);
  }
  if (push.child(element::kSchedules)) {
    KillTimerSlot(&schedule_timer_);
    schedule_timer_ = SetTimer(kScheduleRefreshMs, 0, 1);
  }
}

// Written only when the merge reports a change and a path is set.
void DaemonLink::HandlePreference(utility::Event& event) {
  const std::string& text = static_cast<utility::IpcEvent&>(event).GetText();
  if (settings_.MergePreference(text) && !settings_path_.empty()) settings_.Write(settings_path_);
}

void DaemonLink::HandleReceive(utility::Event& event) {
  // A control character from the UPS (in its model name, say) would make
  // the pages refuse the whole reply.
  const std::string text = ReplyText::WithoutControlCharacters(static_cast<utility::IpcEvent&>(event).GetText());
  // The status poll's reply mostly repeats itself; a repeat tells the pages
  // nothing new and is not handed to them again (the web engine's work per
  // delivery is the window's main cost while it is open).
  bool repeat = text == last_status_reply_;
  // Only a reply holding a current-status element becomes the remembered one. Two identical status
  // replies in a row deliver the second to nobody, yet it is still parsed below, so follow-up
  // polls still run.
  if (text.find(std::string("<") + element::kCurrentStatus + ">") != std::string::npos) last_status_reply_ = text;
  if (!repeat) Deliver(text);
  pugi::xml_document document;
  if (!document.load_string(text.c_str())) return;
  pugi::xml_node root = document.document_element();
  if (pugi::xml_node status = root.child(element::kCurrentStatus)) OnCurrentStatus(status);
  if (pugi::xml_node notification = root.child(element::kNotification)) OnNotification(notification);
  if (pugi::xml_node ratings = root.child(element::kSpecification)) {
    std::string old_mark = settings_.display.feature_mark;
    settings_.TakeSpecification(ToString(ratings));
    // The settings file is rewritten only when the feature mark changes.
    if (settings_.display.feature_mark != old_mark && !settings_path_.empty()) settings_.Write(settings_path_);
    if (refresh_after_specification_) {
      refresh_after_specification_ = false;
      RequestEveryPage();
    }
  }
}

// One poll for every page; optional items follow the display flags, and schedules are asked for
// twice, the second time for recent content.
void DaemonLink::RequestEveryPage() {
  const auto& display = settings_.display;
  std::vector<RequestBuilder::PollItem> poll = {{element::kNotification}, {element::kStatistics}, {element::kRuntime}};
  if (display.Flag("available_selftest")) poll.push_back({element::kSelftest});
  if (display.Flag("available_transfer_volt_adjust")) poll.push_back({element::kVoltageAdjust});
  if (display.Flag("available_voltage_sensitivity")) poll.push_back({element::kVoltageSensitivity});
  if (display.Flag("available_schedule")) {
    poll.push_back({element::kSchedules});
    poll.push_back({element::kSchedules, protocol::kRecentContent});
  }
  poll.push_back({element::kMuteUiState});
  SendToService(RequestBuilder::Poll(poll));
}

// A poll document holding only the mute state, for the pages.
void DaemonLink::DeliverMuteState(protocol::MuteUiState state) {
  Deliver(std::string("<") + element::kPoll + "><" + element::kMuteUiState + ">" + protocol::Word(state) + "</" +
          element::kMuteUiState + "></" + element::kPoll + ">");
}

void DaemonLink::OnCurrentStatus(const pugi::xml_node& status) {

  std::string comm_lost = Text(status, element::kCommLost);
  // Communication is there again, or for the first time since the window
  // or the service started: what the pages show may have been read while
  // no UPS answered (no model, no transfer voltages), so the description
  // and then every page's data are asked for again.
  if (comm_lost == kNo && comm_lost_ != kNo) {
    SendToService(RequestBuilder::PollRatings());
    refresh_after_specification_ = true;
  }
  // An absent comm-lost element leaves the remembered value, so absence is not read as a change.
  if (!comm_lost.empty()) comm_lost_ = comm_lost;
  if (comm_lost != kNo) return;  // the other values are reported only while the UPS answers

  std::string testing = Text(status, element::kBatteryTesting);
  // While a test runs the status itself tracks it, so the self-test timer is killed; on the step
  // from yes to anything else one last poll fetches the result.
  if (testing == kYes) {
    SendToService(RequestBuilder::PollSelftest());
    KillTimerSlot(&selftest_timer_);
  } else if (battery_testing_ == kYes) {
    SendToService(RequestBuilder::PollSelftest());  // the test has ended: its result
  }
  battery_testing_ = testing;

  std::string config_count = Text(status, element::kConfigChangeCount);
  // After a clear the kept count is empty, so the first status with any count asks for adjust,
  // sensitivity, notification and mute state.
  if (config_count != config_change_count_) {
    std::vector<RequestBuilder::PollItem> poll;
    if (settings_.display.Flag("available_transfer_volt_adjust")) poll.push_back({element::kVoltageAdjust});
    if (settings_.display.Flag("available_voltage_sensitivity")) poll.push_back({element::kVoltageSensitivity});
    poll.push_back({element::kNotification});
    poll.push_back({element::kMuteUiState});
    SendToService(RequestBuilder::Poll(poll));
    config_change_count_ = config_count;
  }
  std::string device_count = Text(status, element::kDeviceChangeCount);
  // An empty kept count means the first count seen starts no ratings request.
  if (!device_change_count_.empty() && device_count != device_change_count_) {
    SendToService(RequestBuilder::PollRatings());
  }
  device_change_count_ = device_count;

  std::string silence = Text(status, element::kAlarmSilence);
  const auto condition = protocol::ReplyReader::Child<VoltageCondition>(status, element::kVoltageCondition);
  // Example: kNormal then kUnder with silence "no" delivers kActive and no statistics poll; kUnder
  // then kNormal polls statistics and delivers kInactive; a failure going on while silence turns
  // from no to yes delivers kDisable, or kInactive when the alarm mode is off.
  if (condition && condition_) {
    if (condition != condition_ && condition_ != VoltageCondition::kNormal)
      SendToService(RequestBuilder::PollStatistics());
    if (!IsFailure(condition_) && IsFailure(condition)) {
      if (silence == kNo) DeliverMuteState(protocol::MuteUiState::kActive);
    } else if (IsFailure(condition_) && !IsFailure(condition)) {
      DeliverMuteState(protocol::MuteUiState::kInactive);
    } else if (IsFailure(condition) && alarm_silence_ == kNo && silence == kYes) {
      DeliverMuteState(alarm_mode_ == protocol::AlarmType::kOff ? protocol::MuteUiState::kInactive
                                                                : protocol::MuteUiState::kDisable);
    }
  }
  // A status without a condition keeps the previous one.
  if (condition) condition_ = condition;
  alarm_silence_ = silence;
  power_supplied_ = Text(status, element::kPowerSupplied);
}

// Mute state follows the alarm mode only on a change while on battery: kOn gives kActive, kOff
// kInactive, other modes nothing. An unparsed type leaves alarm_mode_ as it was.
void DaemonLink::OnNotification(const pugi::xml_node& notification) {
  const auto mode = protocol::Parse<protocol::AlarmType>(
      notification.child(element::kAlarm).attribute(protocol::attribute::kType).as_string());
  if (!mode) return;
  bool on_battery = power_supplied_ == protocol::Word(protocol::PowerSupplied::kBattery);
  if (mode != alarm_mode_ && on_battery) {
    if (mode == protocol::AlarmType::kOn) DeliverMuteState(protocol::MuteUiState::kActive);
    if (mode == protocol::AlarmType::kOff) DeliverMuteState(protocol::MuteUiState::kInactive);
  }
  alarm_mode_ = mode;
}

}  // namespace veltrix::kelvo::client
