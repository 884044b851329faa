/*
 * Connects the pages to kelvod through an event queue. The queue runs on its own thread after
 * Start, or on the caller's thread after StartInline and Run. Replies from the IPC receiver are
 * posted as events. Requests from the pages, preference changes and refreshes are posted too, so
 * every handler runs on the queue's thread. HandleReceive cleans each reply, hands it to the
 * outbox and follows up on status, notification and specification. The status timer detects a
 * missing service and its return. TakeDelivered drains the outbox under outbox_mutex_, and Deliver
 * calls Notify after each push.
 */
#include "client/Service.h"

#include <pugixml.hpp>

#include <cstring>

#include "client/ReplyText.h"
#include "system/posix/Syscall.h"
#include "utility/IpcEventReceive.h"
#include "utility/IpcEventSend.h"
#include "utility/StopQueueEvent.h"
#include "utility/Timer.h"
#include "utility/posix/IpcImp.h"

namespace veltrix::kelvo::client {
namespace {

class AppInitEvent : public utility::Event {
 public:
  AppInitEvent() : Event("ClientAppInitEvent") {}
};

class PreferenceEvent : public utility::IpcEvent {
 public:
  // The default empty text lets StartInline register the handler with a blank instance.
  explicit PreferenceEvent(std::string text = {}) : IpcEvent("ClientPreferenceEvent", std::move(text)) {}
};

class RefreshPagesEvent : public utility::Event {
 public:
  RefreshPagesEvent() : Event("ClientRefreshPagesEvent") {}
};

// Marks a condition or alarm mode that has not been seen yet. The transition checks in
// OnCurrentStatus skip any comparison against it.
constexpr int kUnknown = -1;

// Voltage condition words of "current_status", as their codes.
int ConditionCode(const std::string& word) {
  // The array index is the code: normal 0, zero 1, under 2, over 3, boost 4, buck 5,
  // input_freq_fail 6.
  static const char* const kWords[] = {"normal", "zero", "under", "over", "boost", "buck", "input_freq_fail"};
  for (int code = 0; code < 7; ++code) {
    if (word == kWords[code]) return code;
  }
  return kUnknown;
}

// Zero, under, over and input_freq_fail (1, 2, 3, 6) count as failures. Normal, boost and buck (0,
// 4, 5) do not.
bool IsFailure(int condition) { return condition == 1 || condition == 2 || condition == 3 || condition == 6; }

// A missing child gives an empty string, so callers compare against "" instead of checking for the
// node.
std::string Text(const pugi::xml_node& parent, const char* name) { return parent.child(name).text().as_string(); }

std::string ToString(const pugi::xml_node& node) {
  struct Writer : pugi::xml_writer {
    std::string out;
    void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
  } writer;
  // print writes the node itself, tag included. format_raw adds no indentation.
  node.print(writer, "", pugi::format_raw);
  return writer.out;
}

}  // namespace

Service::Service(TransportFactory transport, std::string settings_path)
    : TimerEventAdaptor(GetEventQueue()),
      transport_factory_(std::move(transport)),
      settings_path_(std::move(settings_path)) {
  // With an empty path the settings stay at their defaults and are never written. HandlePreference
  // and HandleReceive check the path before writing.
  if (!settings_path_.empty()) settings_ = KelvoSettings::Read(settings_path_);
  if (transport_factory_) {
    // The transport receives `this`, so its receiver can call OnIpcReceive.
    ipc_ = transport_factory_(this);
  } else {
    ipc_ = std::make_unique<utility::posix::IpcImp>(this, false);
  }
}

Service::~Service() {
  // The receiver thread ends first, so that nothing is posted during teardown.
  ipc_.reset();
  Stop();
}

void Service::StartInline() {
  // All handlers are registered before AppInitEvent is posted, so the first event finds its
  // handler.
  RegisterHandler(AppInitEvent(), &Service::HandleAppInit);
  RegisterHandler(utility::IpcEventReceive(), &Service::HandleReceive);
  RegisterHandler(utility::IpcEventSend(), &Service::HandleSend);
  RegisterHandler(PreferenceEvent(), &Service::HandlePreference);
  RegisterHandler(RefreshPagesEvent(), &Service::HandleRefreshPages);
  PostEvent(AppInitEvent());
}

bool Service::Start() {
  StartInline();
  // thread_started_ tells Stop whether there is a thread to wait for.
  thread_started_ = StartThread();
  return thread_started_;
}

int Service::Run() {
  RunQueue();
  return 0;
}

void Service::Stop() {
  // Stop runs only once. The destructor calls it again after any explicit Stop.
  if (stopped_) return;
  stopped_ = true;
  PostEvent(utility::StopQueueEvent());
  // Waiting is skipped on the queue's own thread, where the thread would wait on itself.
  if (thread_started_ && static_cast<std::uint32_t>(system::posix::sys::GetThreadId()) != GetThreadId()) {
    GetThread().Wait(-1);
  }
  // The queue has ended (or is driven by the caller): no handler arms a
  // timer any more.
  KillTimerSlot(&status_timer_);
  KillTimerSlot(&selftest_timer_);
  KillTimerSlot(&schedule_timer_);
}

void Service::KillTimerSlot(int* id) {
  // The slot is reset even when no timer was set, so a later check against kNoTimer holds.
  if (*id != utility::Timer::kNoTimer) KillTimer(*id);
  *id = utility::Timer::kNoTimer;
}

void Service::Send(const std::string& document) { PostEvent(utility::IpcEventSend(document)); }

void Service::RefreshPages() { PostEvent(RefreshPagesEvent()); }

void Service::HandleRefreshPages(utility::Event&) {
  last_status_reply_.clear();  // the next status reaches the pages even when it repeats
  Deliver("<poll>" + settings_.ToXml() + "</poll>");
  // While the service is missing, no request is sent. The pages hear "not ready" again only if it
  // was already announced.
  if (not_ready_) {
    if (missing_announced_) Deliver("<poll><service_not_ready>yes</service_not_ready></poll>");
    return;
  }
  Deliver("<poll><service_not_ready>no</service_not_ready></poll>");
  SendToService("<poll><specification/></poll>");
  // The specification is requested first. When its reply arrives, HandleReceive sees this flag and
  // calls RequestEveryPage, so the page requests use the new display flags.
  refresh_after_specification_ = true;
}

void Service::UpdatePreference(const std::string& preference_xml) { PostEvent(PreferenceEvent(preference_xml)); }

std::vector<std::string> Service::TakeDelivered() {
  std::lock_guard<std::mutex> lock(outbox_mutex_);
  // Copying and clearing under one lock means a document delivered from another thread is neither
  // lost nor returned twice.
  std::vector<std::string> documents(outbox_.begin(), outbox_.end());
  outbox_.clear();
  return documents;
}

void Service::OnIpcReceive(const std::string& text, const utility::Target&) {
  // This is called on the receiver's thread. Posting moves the text to the queue thread.
  PostEvent(utility::IpcEventReceive(text));
}

void Service::Deliver(const std::string& document) {
  {
    std::lock_guard<std::mutex> lock(outbox_mutex_);
    outbox_.push_back(document);
  }
  // Notify is called after the lock is released.
  Notify();
}

// Returns false when there is no transport or the send fails. OnStatusPoll reads this as the
// service being missing.
bool Service::SendToService(const std::string& document) { return ipc_ && ipc_->SendToPeer(document); }

void Service::HandleAppInit(utility::Event&) {
  SendToService("<poll><specification/></poll>");
  status_timer_ = SetTimer(0, kStatusPollMs, 0);
}

void Service::OnTimerEvent(int id) {
  // A timer event that arrives after Stop does nothing.
  if (stopped_) return;
  if (id == status_timer_) {
    OnStatusPoll();
  } else if (id == selftest_timer_) {
    SendToService("<poll><selftest/></poll>");
  } else if (id == schedule_timer_) {
    schedule_timer_ = utility::Timer::kNoTimer;  // one-shot: the entry has ended
    SendToService("<poll><schedules content=\"recent\"/></poll>");
  }
}

void Service::OnStatusPoll() {
  // A failed send is how a missing service is detected.
  if (!SendToService(kStatusPoll)) {
    // The loss is announced once per outage. ClearKeptStatus makes the next status after recovery
    // be judged from scratch.
    if (!missing_announced_) {
      missing_announced_ = true;
      ClearKeptStatus();
      Deliver("<poll><service_not_ready>yes</service_not_ready></poll>");
    }
    not_ready_ = true;
    // The preferences reach the pages once, even when the service has never answered.
    if (!preferences_delivered_) {
      preferences_delivered_ = true;
      Deliver("<poll>" + settings_.ToXml() + "</poll>");
    }
    return;
  }
  // When the service was already there, the poll's reply arrives later through HandleReceive.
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
  std::string refresh = "<poll><notification/><statistics/><runtime/>";
  if (settings_.display.Flag("available_selftest")) refresh += "<selftest/>";
  SendToService(refresh + "</poll>");
  std::string description = "<poll><specification/>";
  if (settings_.display.Flag("available_schedule")) description += "<schedules/>";
  SendToService(description + "</poll>");
}

void Service::ClearKeptStatus() {
  last_status_reply_.clear();
  // With comm_lost_ empty, the next "no" counts as communication regained and asks for the
  // specification again. condition_ set to kUnknown suppresses mute transitions from the old
  // condition.
  comm_lost_.clear();
  alarm_silence_.clear();
  power_supplied_.clear();
  config_change_count_.clear();
  device_change_count_.clear();
  battery_testing_.clear();
  condition_ = kUnknown;
}

void Service::HandleSend(utility::Event& event) {
  const std::string& text = static_cast<utility::IpcEvent&>(event).GetText();
  // The text is forwarded first, whether or not it parses as XML.
  SendToService(text);
  // What a request starts is followed up: a self-test is polled until the
  // status reports it running, a new schedule's next times are asked for.
  pugi::xml_document document;
  // Text that is not XML, or has no <push> root, is only forwarded.
  if (!document.load_string(text.c_str())) return;
  pugi::xml_node push = document.child("push");
  if (!push) return;
  if (push.child("selftest")) {
    // The old timer is killed before a new one is set, so a repeated request restarts polling
    // instead of leaving a second timer.
    KillTimerSlot(&selftest_timer_);
    selftest_timer_ = SetTimer(kSelfTestPollMs, kSelfTestPollMs, kSelfTestPollCount);
  }
  if (push.child("schedules")) {
    KillTimerSlot(&schedule_timer_);
    schedule_timer_ = SetTimer(kScheduleRefreshMs, 0, 1);
  }
}

void Service::HandlePreference(utility::Event& event) {
  const std::string& text = static_cast<utility::IpcEvent&>(event).GetText();
  // The settings file is written only when the merge reports a change and a path exists.
  if (settings_.MergePreference(text) && !settings_path_.empty()) settings_.Write(settings_path_);
}

void Service::HandleReceive(utility::Event& event) {
  // A control character from the UPS (in its model name, say) would make
  // the pages refuse the whole reply.
  const std::string text = ReplyText::WithoutControlCharacters(static_cast<utility::IpcEvent&>(event).GetText());
  // The status poll's reply mostly repeats itself; a repeat tells the pages
  // nothing new and is not handed to them again (the web engine's work per
  // delivery is the window's main cost while it is open).
  bool repeat = text == last_status_reply_;
  if (text.find("<current_status>") != std::string::npos) last_status_reply_ = text;
  if (!repeat) Deliver(text);
  pugi::xml_document document;
  // A reply that does not parse has already been delivered, and nothing else is done with it.
  if (!document.load_string(text.c_str())) return;
  pugi::xml_node root = document.document_element();
  if (pugi::xml_node status = root.child("current_status")) OnCurrentStatus(status);
  if (pugi::xml_node notification = root.child("notification")) OnNotification(notification);
  if (pugi::xml_node ratings = root.child("specification")) {
    std::string old_mark = settings_.display.feature_mark;
    settings_.TakeSpecification(ToString(ratings));
    // The file is written only when the specification changed feature_mark.
    if (settings_.display.feature_mark != old_mark && !settings_path_.empty()) settings_.Write(settings_path_);
    if (refresh_after_specification_) {
      refresh_after_specification_ = false;
      RequestEveryPage();
    }
  }
}

void Service::RequestEveryPage() {
  const auto& display = settings_.display;
  std::string poll = "<poll><notification/><statistics/><runtime/>";
  if (display.Flag("available_selftest")) poll += "<selftest/>";
  if (display.Flag("available_transfer_volt_adjust")) poll += "<voltage_adjust/>";
  if (display.Flag("available_voltage_sensitivity")) poll += "<voltage_sensitivity/>";
  if (display.Flag("available_schedule")) poll += "<schedules/><schedules content=\"recent\"/>";
  SendToService(poll + "<muteui_state/></poll>");
}

void Service::DeliverMuteState(const char* state) {
  Deliver(std::string("<poll><muteui_state>") + state + "</muteui_state></poll>");
}

void Service::OnCurrentStatus(const pugi::xml_node& status) {

  std::string comm_lost = Text(status, "comm_lost");
  // Communication is there again, or for the first time since the window
  // or the service started: what the pages show may have been read while
  // no UPS answered (no model, no transfer voltages), so the description
  // and then every page's data are asked for again.
  if (comm_lost == "no" && comm_lost_ != "no") {
    SendToService("<poll><specification/></poll>");
    refresh_after_specification_ = true;
  }
  // An empty value keeps the last known state.
  if (!comm_lost.empty()) comm_lost_ = comm_lost;
  if (comm_lost != "no") return;  // the other values are reported only while the UPS answers

  std::string testing = Text(status, "battery_testing");
  // While a test runs, each status asks for the self-test result and the self-test timer stops,
  // since the status now tracks the test. On the change from "yes" to anything else, one more
  // request fetches the result.
  if (testing == "yes") {
    SendToService("<poll><selftest/></poll>");
    KillTimerSlot(&selftest_timer_);
  } else if (battery_testing_ == "yes") {
    SendToService("<poll><selftest/></poll>");  // the test has ended: its result
  }
  battery_testing_ = testing;

  std::string config_count = Text(status, "config_change_count");
  // The first status after start or after ClearKeptStatus always differs from the empty stored
  // count, so these pages are polled once.
  if (config_count != config_change_count_) {
    std::string poll = "<poll>";
    if (settings_.display.Flag("available_transfer_volt_adjust")) poll += "<voltage_adjust/>";
    if (settings_.display.Flag("available_voltage_sensitivity")) poll += "<voltage_sensitivity/>";
    SendToService(poll + "<notification/><muteui_state/></poll>");
    config_change_count_ = config_count;
  }
  std::string device_count = Text(status, "device_change_count");
  // The empty check stops the first status from requesting the specification again.
  if (!device_change_count_.empty() && device_count != device_change_count_) {
    SendToService("<poll><specification/></poll>");
  }
  device_change_count_ = device_count;

  std::string silence = Text(status, "alarm_silence");
  int condition = ConditionCode(Text(status, "voltage_condition"));
  // Transitions are judged only when both the old and the new condition are known.
  if (condition != kUnknown && condition_ != kUnknown) {
    // Statistics are requested on any change except one away from normal. For example, under to
    // normal asks, but normal to under does not.
    if (condition != condition_ && condition_ != 0) SendToService("<poll><statistics/></poll>");
    if (!IsFailure(condition_) && IsFailure(condition)) {
      if (silence == "no") DeliverMuteState("active");
    } else if (IsFailure(condition_) && !IsFailure(condition)) {
      DeliverMuteState("inactive");
    } else if (IsFailure(condition) && alarm_silence_ == "no" && silence == "yes") {
      DeliverMuteState(alarm_mode_ == 1 ? "inactive" : "disable");
    }
  }
  if (condition != kUnknown) condition_ = condition;
  alarm_silence_ = silence;
  power_supplied_ = Text(status, "power_supplied");
}

void Service::OnNotification(const pugi::xml_node& notification) {
  std::string type = notification.child("alarm").attribute("type").as_string();
  // The values are "on" 0, "off" 1 and "off_some" 2. Any other value leaves alarm_mode_ unchanged.
  int mode = type == "on" ? 0 : type == "off" ? 1 : type == "off_some" ? 2 : kUnknown;
  if (mode == kUnknown) return;
  bool on_battery = power_supplied_ == "battery";
  // The mute state is delivered only on battery. A change to mode 2 updates alarm_mode_ without
  // delivering anything.
  if (mode != alarm_mode_ && on_battery) {
    if (mode == 0) DeliverMuteState("active");
    if (mode == 1) DeliverMuteState("inactive");
  }
  alarm_mode_ = mode;
}

}  // namespace veltrix::kelvo::client
