#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "settings/AutoSaveSettings.h"
#include "system/Process.h"
#include "tray/Alert.h"
#include "tray/Desktop.h"
#include "tray/Translator.h"
#include "tray/TrayCommands.h"
#include "utility/EventQueueAdaptor.h"
#include "utility/Ipc.h"
#include "utility/IpcUser.h"
#include "utility/TimerEventAdaptor.h"

namespace veltrix::kelvo::tray {

// The tray program's logic: polls the service every 1500 ms for its status
// and shutdown state and turns what changes into the icon's picture and
// tooltip, balloons, the alarm sound, the menu's mute entry, the countdown
// dialog and the start of the document saver, which it keeps the service
// waiting for. Everything runs on the queue thread; other threads (timers,
// the transport's receiver, the desktop, the notification adaptor) only
// post events.
class Service : public utility::EventQueueAdaptor,
                public utility::TimerEventAdaptor,
                public utility::IpcUser,
                public TrayCommands {
 public:
  static constexpr unsigned kPollPeriodMs = 1500;
  static constexpr unsigned kStartUpMs = 60000;
  static constexpr unsigned kHoldPeriodMs = 3000;
  static constexpr std::size_t kMaxTooltip = 127;
  static constexpr std::size_t kMaxTitle = 63;
  static constexpr std::size_t kMaxText = 255;

  // The requests the tray sends (protocol::RequestBuilder's).
  static const std::string kStatusPoll;
  static const std::string kNotificationPoll;
  static const std::string kAbortPush;
  static const std::string kHoldPush;
  static const std::string kMutePush;
  static const std::string kTimeChangePush;

  // A window process that ended with a failure status within this many
  // polls of its start could not open its window.
  static constexpr int kWindowStartPolls = 7;
  // Hold periods after the request to end before the document saver is
  // killed.
  static constexpr int kDocGuardStopPeriods = 2;

  // Finds a program the tray starts: its name and its folder in the build
  // tree give its full path, or empty when it is nowhere (ProgramFinder).
  using FindProgram = std::function<std::string(const std::string& name, const std::string& tree_folder)>;

  // What the tray is told at start: display.xml's switches, the auto-save
  // part of shutdown.xml and how to find the main window and the document
  // saver (by default, in the folder of its own executable, ending in "/").
  struct Settings {
    bool balloon = true;
    bool alert = true;
    bool icon = true;
    daemon::AutoSaveSettings auto_save{""};
    std::string program_folder;
    FindProgram find_program;
  };
  using IpcFactory = std::function<std::unique_ptr<utility::Ipc>(utility::IpcUser*)>;
  using ProcessFactory = std::function<std::unique_ptr<system::Process>()>;

  // `desktop` and `translator` must outlive the service. `ipc` makes the
  // client transport (the real one by default); `processes` makes child
  // processes; `hibernation_possible` tells whether this computer can
  // hibernate (asked before a suspend).
  Service(Desktop& desktop, const Translator& translator, Settings settings, IpcFactory ipc = {},
          ProcessFactory processes = {}, std::function<bool()> hibernation_possible = {});
  ~Service() override;

  // Any thread: queues the start event (timers, icon).
  void Start();
  // Any thread: ends the queue's Run.
  void Stop();

  // Queue thread, bound to the notification adaptor's messages.
  // The wall clock was set: tells the service.
  long OnTimeChange(int message, long wparam, long lparam);
  // The session ends (wparam 1): removes the icon and stops.
  long OnEndSession(int message, long wparam, long lparam);
  // Before a suspend: warns when the machine cannot hibernate instead.
  long OnPowerBroadcast(int message, long wparam, long lparam);

  // TrayCommands: any thread.
  void MenuCommand(int command) override;
  void CountdownCancelled(int dialog) override;
  void CountdownClosed(int dialog) override;
  void SessionEnded() override;

  // IpcUser: the receiver thread.
  void OnIpcReceive(const std::string& text, const utility::Target& target) override;

  // Queue thread: the state, for tests and traces.
  bool IsServiceDown() const { return service_down_; }
  bool IsCommLost() const { return comm_lost_; }
  int GetLastRuntime() const { return last_runtime_; }
  bool IsAlarmSilenced() const { return alarm_silenced_; }
  const std::string& GetTooltip() const { return tooltip_; }
  // The open countdown dialog's number, 0 when none is open.
  int GetDialog() const { return dialog_; }
  bool IsHolding() const { return hold_timer_ >= 0; }

  // Cuts `text` to at most `characters` UTF-8 characters.
  static std::string Cut(const std::string& text, std::size_t characters);

 private:
  void OnTimerEvent(int id) override;
  void HandleAppInit(utility::Event& event);
  void HandleReceive(utility::Event& event);
  void HandleMenuCommand(utility::Event& event);
  void HandleCountdownCancelled(utility::Event& event);
  void HandleCountdownClosed(utility::Event& event);
  void HandleSessionEnded(utility::Event& event);

  void Poll();
  bool Send(const std::string& text);
  void HandleCurrentStatus(const pugi::xml_node& status);
  void HandleNotification(const pugi::xml_node& notification);
  void HandleShutdown(const pugi::xml_node& shutdown);
  // The state that nothing is known about (service down, comm lost).
  void ForgetUpsState();
  void SetAlarmSilenced(bool silenced);

  void SetPicture(Desktop::Picture picture);
  void SetTooltip(const std::string& text);
  void ShowBalloon(Desktop::Balloon kind, const char* title, const char* text);
  std::string T(const char* english) const { return translator_.Translate(english); }

  void OpenCountdown(const Alert& alert);
  void CloseCountdown();
  void OpenMainWindow(const std::string& page);
  void StartDocGuard();
  // Asks a running document saver to end at once (the shutdown is off).
  void StopDocGuard(const char* why);
  void OnHoldTimer();
  void ReapChildren();
  std::string Find(const std::string& name, const std::string& tree_folder) const;
  // A notice that answers something the user asked for, or tells of lost
  // work: shown even when the balloons of state changes are turned off.
  void ShowNotice(Desktop::Balloon kind, const char* title, const std::string& text);

  Desktop& desktop_;
  const Translator& translator_;
  Settings settings_;
  ProcessFactory processes_;
  std::function<bool()> hibernation_possible_;

  bool service_down_ = false;
  bool comm_lost_ = false;
  bool power_problem_ = false;
  // The UPS reported that its output is off (power_supplied "none").
  bool output_off_ = false;
  int battery_situation_ = 0;
  int last_runtime_ = -1;
  bool alarm_silenced_ = true;
  bool overload_ = false;
  bool low_runtime_warned_ = false;
  std::string tooltip_;

  int poll_timer_ = -1;
  int startup_timer_ = -1;
  int hold_timer_ = -1;

  int shutdown_state_ = 0;
  int shutdown_reason_ = 0;
  // The action the system refused ("off", "hibernate"), as the last
  // shutdown report named it; empty: none.
  std::string failed_action_;
  int dialog_ = 0;
  int dialogs_opened_ = 0;
  std::unique_ptr<system::Process> docguard_;
  // Hold periods since the document saver was asked to end; -1 while it
  // may work.
  int docguard_stopping_ = -1;
  struct Window {
    std::unique_ptr<system::Process> process;
    std::string program;
    int polls = 0;  // polls since the start
  };
  std::vector<Window> windows_;

  // Last: its receiver thread may call OnIpcReceive as soon as it exists.
  std::unique_ptr<utility::Ipc> ipc_;
};

}  // namespace veltrix::kelvo::tray
