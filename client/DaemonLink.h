#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "client/KelvoSettings.h"
#include "protocol/Words.h"
#include "system/ThreadAdaptor.h"
#include "utility/EventQueueAdaptor.h"
#include "utility/Ipc.h"
#include "utility/IpcUser.h"
#include "utility/SubjectAdaptor.h"
#include "utility/TimerEventAdaptor.h"

namespace veltrix::kelvo::client {

// The window's link to kelvod: polls the service's status every second,
// tells the pages when the service is missing or back, forwards the pages'
// requests and asks for what a status change makes stale, keeps the mute
// button's state, and keeps the user's preferences and the last known
// description of the UPS (kelvo.xml).
//
// Threads: the logic runs on the service's queue thread (its own thread
// after Start, or a test thread that calls StartInline and drives the
// queue). Send, UpdatePreference, TakeDelivered, Stop and OnIpcReceive may be
// called from any thread. Observers are attached before Start; they are
// told on the queue thread that documents wait in TakeDelivered.
class DaemonLink : public utility::EventQueueAdaptor,
                public utility::TimerEventAdaptor,
                public utility::SubjectAdaptor,
                public utility::IpcUser,
                private system::ThreadAdaptor {
 public:
  // Makes the transport; the default is the client side of the local
  // socket transport.
  using TransportFactory = std::function<std::unique_ptr<utility::Ipc>(utility::IpcUser*)>;

  static constexpr unsigned kStatusPollMs = 1000;
  static constexpr unsigned kSelfTestPollMs = 2000;
  static constexpr unsigned kSelfTestPollCount = 15;
  static constexpr unsigned kScheduleRefreshMs = 1500;
  // The status poll asks for the shutdown state too, so that the pages can
  // show a running countdown and its action.
  static const std::string kStatusPoll;

  explicit DaemonLink(TransportFactory transport = {}, std::string settings_path = KelvoSettings::DefaultPath());
  ~DaemonLink() override;

  // Registers the handlers, posts the first event and starts the queue
  // thread. False when the thread could not start.
  bool Start();
  // The same without a thread: the caller drives GetEventQueue().
  void StartInline();
  // Any thread: stops the timers and ends the queue; waits for the thread
  // when one was started (not from the queue thread itself).
  void Stop();

  // Any thread: a request of the pages for kelvod.
  void Send(const std::string& document);
  // Any thread: a "preference" element pushed by the pages; merged into
  // kelvo.xml.
  void UpdatePreference(const std::string& preference_xml);
  // Any thread: the pages have been loaded afresh (after their engine
  // crashed) and know nothing: the saved preferences, the service's
  // presence and every page's data are handed to them again.
  void RefreshPages();
  // Any thread: the documents for the pages, oldest first, since the last call.
  std::vector<std::string> TakeDelivered();

  void OnIpcReceive(const std::string& text, const utility::Target& target) override;
  void OnTimerEvent(int id) override;

  // Queue thread (tests): the preference and display records.
  const KelvoSettings& GetSettings() const { return settings_; }
  bool IsServiceReady() const { return !not_ready_; }

 private:
  int Run() override;
  void HandleAppInit(utility::Event& event);
  void HandleReceive(utility::Event& event);
  void HandleSend(utility::Event& event);
  void HandlePreference(utility::Event& event);
  void HandleRefreshPages(utility::Event& event);

  void OnStatusPoll();
  void Deliver(const std::string& document);
  bool SendToService(const std::string& document);
  void OnCurrentStatus(const pugi::xml_node& status);
  void OnNotification(const pugi::xml_node& notification);
  void DeliverMuteState(protocol::MuteUiState state);
  void ClearKeptStatus();
  void KillTimerSlot(int* id);
  void RequestEveryPage();

  TransportFactory transport_factory_;
  std::string settings_path_;
  KelvoSettings settings_;

  int status_timer_ = -1;
  int selftest_timer_ = -1;
  int schedule_timer_ = -1;

  bool not_ready_ = true;
  bool missing_announced_ = false;
  bool preferences_delivered_ = false;
  // Communication has returned (or the service is back): once the next
  // description of the UPS has told which pages it offers, every page's data
  // is asked for again.
  bool refresh_after_specification_ = false;

  // The last "current_status" values compared by the reply-driven rules;
  // empty or -1: not known.
  std::string comm_lost_;
  std::string alarm_silence_;
  std::string power_supplied_;
  std::string config_change_count_;
  std::string device_change_count_;
  std::string battery_testing_;
  std::optional<protocol::VoltageCondition> condition_;
  std::optional<protocol::AlarmType> alarm_mode_;
  std::string last_status_reply_;  // the last status reply handed to the pages

  std::mutex outbox_mutex_;
  std::deque<std::string> outbox_;
  bool thread_started_ = false;
  bool stopped_ = false;

  // Last: its receiver thread may call OnIpcReceive as soon as it exists.
  std::unique_ptr<utility::Ipc> ipc_;
};

}  // namespace veltrix::kelvo::client
