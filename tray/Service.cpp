/*
 * Runs the tray's logic on its own event queue. Desktop callbacks, IPC receipts and timers all
 * become events posted to that queue, so every handler runs on the queue's thread. A poll timer
 * sends the status request to the background service, and each poll reply updates the icon
 * picture, the tooltip and the balloons. The replies also open and close the shutdown countdown
 * and start or stop the document saver, which is kept alive with hold pushes. Member flags
 * remember the last reported UPS and shutdown state, so each change is announced once and not on
 * every poll.
 */
#include "tray/Service.h"

#include <cstdlib>

#include "protocol/ReplyReader.h"
#include "protocol/RequestBuilder.h"
#include "system/System.h"
#include "tray/DocGuardCommand.h"
#include "tray/Texts.h"
#include "tray/TrayEvent.h"
#include "system/DebugLogger.h"
#include "utility/IpcEventReceive.h"
#include "utility/StopQueueEvent.h"
#include "utility/Timer.h"
#include "utility/posix/IpcImp.h"
#include "utility/posix/Message.h"

namespace veltrix::kelvo::tray {

using system::DebugLogger;
using utility::posix::Message;

namespace {

void Trace(const std::string& text) { DebugLogger::Instance().Log("tray: " + text); }

// Replaces only the first occurrence: Replace("xxxx minutes", "xxxx", "12") gives "12 minutes".
// Without the word, the text is returned unchanged.
std::string Replace(std::string text, const std::string& word, const std::string& by) {
  auto at = text.find(word);
  if (at != std::string::npos) text.replace(at, word.size(), by);
  return text;
}

using protocol::Word;
namespace element = protocol::element;

// A child's text; `present` tells whether the element exists at all.
std::string Text(const pugi::xml_node& parent, const char* name, bool* present) {
  return protocol::ReplyReader::ChildText(parent, name, present);
}

constexpr const char* kYes = Word(protocol::YesNo::kYes);
constexpr const char* kNo = Word(protocol::YesNo::kNo);
constexpr const char* kUtility = Word(protocol::PowerSupplied::kUtility);
constexpr const char* kOnBatteryPower = Word(protocol::PowerSupplied::kBattery);
constexpr const char* kNoOutput = Word(protocol::PowerSupplied::kNone);

// A decimal number; nullopt-like -1 when it is not one.
long Number(const std::string& text) {
  // "12" gives 12, while "12s", "-3" and "" give -1. An out-of-range value is clamped by strtol to
  // LONG_MAX and accepted.
  if (text.empty()) return -1;
  char* end = nullptr;
  long value = std::strtol(text.c_str(), &end, 10);
  if (end == nullptr || *end != '\0' || value < 0) return -1;
  return value;
}

// The folder of a program's full path, ending in "/": its working folder.
std::string Folder(const std::string& program) {
  // "/usr/bin/kelvo" gives "/usr/bin/"; a name without a slash gives an empty folder.
  auto slash = program.rfind('/');
  return slash == std::string::npos ? std::string() : program.substr(0, slash + 1);
}

const char* KindName(Desktop::Balloon kind) {
  switch (kind) {
    case Desktop::Balloon::kInformation:
      return "information";
    case Desktop::Balloon::kWarning:
      return "warning";
    case Desktop::Balloon::kError:
      return "error";
  }
  // Reached only for a value outside the three enumerators.
  return "?";
}

}  // namespace

// The request texts are built once, during static initialisation.
const std::string Service::kStatusPoll = protocol::RequestBuilder::PollStatusAndShutdown();
const std::string Service::kNotificationPoll = protocol::RequestBuilder::PollNotification();
const std::string Service::kAbortPush = protocol::RequestBuilder::PushShutdownAbort();
const std::string Service::kHoldPush = protocol::RequestBuilder::PushShutdownHold();
const std::string Service::kMutePush = protocol::RequestBuilder::PushAlarmMute();
const std::string Service::kTimeChangePush = protocol::RequestBuilder::PushTimeChange();

// Timers are delivered through the service's own queue. Without factories, processes come from
// System, hibernation counts as possible, and the IPC transport is an IpcImp that reports back to
// this service.
Service::Service(Desktop& desktop, const Translator& translator, Settings settings, IpcFactory ipc,
                 ProcessFactory processes, std::function<bool()> hibernation_possible)
    : TimerEventAdaptor(GetEventQueue()),
      desktop_(desktop),
      translator_(translator),
      settings_(std::move(settings)),
      processes_(processes ? std::move(processes) : [] { return system::System::Instance().CreateProcess(); }),
      hibernation_possible_(hibernation_possible ? std::move(hibernation_possible) : [] { return true; }) {
  RegisterHandler(TrayEvent(TrayEvent::kAppInit), &Service::HandleAppInit);
  RegisterHandler(utility::IpcEventReceive(), &Service::HandleReceive);
  RegisterHandler(TrayEvent(TrayEvent::kMenuCommand), &Service::HandleMenuCommand);
  RegisterHandler(TrayEvent(TrayEvent::kCountdownCancelled), &Service::HandleCountdownCancelled);
  RegisterHandler(TrayEvent(TrayEvent::kCountdownClosed), &Service::HandleCountdownClosed);
  RegisterHandler(TrayEvent(TrayEvent::kSessionEnded), &Service::HandleSessionEnded);
  if (ipc) {
    ipc_ = ipc(this);
  } else {
    ipc_ = std::make_unique<utility::posix::IpcImp>(this, false);
  }
}

// -1 marks an unset timer, so only timers that were set are killed, and each field is left at -1.
Service::~Service() {
  // The transport first: no message may arrive for a half-destroyed service.
  ipc_.reset();
  for (int* id : {&poll_timer_, &startup_timer_, &hold_timer_}) {
    if (*id >= 0) KillTimer(*id);
    *id = -1;
  }
}

// Setup is posted rather than done here, so it runs on the queue's thread once RunQueue starts.
void Service::Start() { PostEvent(TrayEvent(TrayEvent::kAppInit)); }

void Service::Stop() { PostEvent(utility::StopQueueEvent()); }

void Service::HandleAppInit(utility::Event&) {
  Trace("start");
  desktop_.ShowIcon(settings_.icon);
  desktop_.ShowMuteEntry(!alarm_silenced_);
  SetPicture(Desktop::Picture::kNormal);
  SetTooltip(T(Texts::kProductName));
  // The poll timer starts at once and repeats every kPollPeriodMs. The start-up timer's field is
  // reset to -1 when it fires.
  poll_timer_ = SetTimer(0, kPollPeriodMs, 0);
  startup_timer_ = SetTimer(kStartUpMs, 0, 1);
}

void Service::OnTimerEvent(int id) {
  // Negative ids are ignored, so the -1 of an unset timer field can never match.
  if (id < 0) return;
  if (id == poll_timer_) {
    Poll();
  } else if (id == startup_timer_) {
    startup_timer_ = -1;
  } else if (id == hold_timer_) {
    OnHoldTimer();
  }
}

bool Service::Send(const std::string& text) { return ipc_ != nullptr && ipc_->SendToPeer(text); }

// Finished main windows are reaped first. A failed send of the status poll counts as the service
// being down, and service_down_ makes the down and back transitions each announced once.
void Service::Poll() {
  ReapChildren();
  bool sent = Send(kStatusPoll);
  if (!sent && !service_down_) {
    Trace("the service does not answer");
    SetPicture(Desktop::Picture::kWarning);
    if (settings_.balloon) desktop_.ClearBalloon();
    SetTooltip(T(Texts::kServiceNotRunning));
    Send(kNotificationPoll);
    ForgetUpsState();
    service_down_ = true;
  } else if (sent && service_down_) {
    Trace("the service is back");
    SetPicture(Desktop::Picture::kNormal);
    SetTooltip(T(Texts::kProductName));
    service_down_ = false;
  }
}

// The UPS state is cleared, so the next good report announces outages and overloads afresh.
// Setting silenced hides the mute menu entry.
void Service::ForgetUpsState() {
  comm_lost_ = false;
  power_problem_ = false;
  output_off_ = false;
  battery_situation_ = 0;
  overload_ = false;
  last_runtime_ = -1;
  SetAlarmSilenced(true);
}

void Service::SetAlarmSilenced(bool silenced) {
  // The desktop is touched only on a change, so a repeated report does not rebuild the menu.
  if (silenced == alarm_silenced_) return;
  alarm_silenced_ = silenced;
  desktop_.ShowMuteEntry(!silenced);
}

// Called on the transport's thread; the text is posted so that parsing happens on the queue's
// thread.
void Service::OnIpcReceive(const std::string& text, const utility::Target&) {
  PostEvent(utility::IpcEventReceive(text));
}

void Service::HandleReceive(utility::Event& event) {
  const std::string& text = static_cast<utility::IpcEventReceive&>(event).GetText();
  pugi::xml_document document;
  // Malformed XML and any root other than the poll element are dropped.
  if (!document.load_buffer(text.data(), text.size())) return;
  pugi::xml_node root = document.document_element();
  if (std::string(root.name()) != element::kPoll) return;  // answers to pushes carry nothing
  if (pugi::xml_node status = root.child(element::kCurrentStatus)) HandleCurrentStatus(status);
  if (pugi::xml_node notification = root.child(element::kNotification)) HandleNotification(notification);
  if (pugi::xml_node shutdown = root.child(element::kShutdown)) HandleShutdown(shutdown);
}

void Service::HandleCurrentStatus(const pugi::xml_node& status) {
  bool present = false;
  std::string comm = Text(status, element::kCommLost, &present);
  // An absent comm-lost element keeps the previous value.
  const bool comm_lost = present ? comm == kYes : comm_lost_;
  if (comm_lost && !comm_lost_) {
    SetPicture(Desktop::Picture::kWarning);
    ShowBalloon(Desktop::Balloon::kError, Texts::kCommLostTitle, Texts::kCommLostText);
    SetTooltip(T(Texts::kCommLostTooltip));
    Send(kNotificationPoll);
    ForgetUpsState();
    comm_lost_ = true;
  } else if (!comm_lost && comm_lost_) {
    SetPicture(Desktop::Picture::kNormal);
    ShowBalloon(Desktop::Balloon::kInformation, Texts::kCommBackTitle, Texts::kCommBackText);
    SetTooltip(T(Texts::kProductName));
    comm_lost_ = false;
  }
  // While communication is lost, the rest of the report is ignored, because the UPS state has just
  // been forgotten.
  if (comm_lost_) return;

  std::string silence = Text(status, element::kAlarmSilence, &present);
  // Only a "yes" or "no" word changes the silence; any other word, or none, leaves it as it was.
  if (present && (silence == kYes || silence == kNo)) SetAlarmSilenced(silence == kYes);

  // The service's condition says when an outage begins. That the mains is
  // back is believed only when the UPS itself reports utility power: the
  // condition alone also reads "normal" once monitoring stopped before a
  // hibernate, while the UPS still runs on battery or has cut its output.
  using protocol::VoltageCondition;
  const auto condition = protocol::ReplyReader::Child<VoltageCondition>(status, element::kVoltageCondition);
  const bool problem = condition == VoltageCondition::kZero || condition == VoltageCondition::kUnder ||
                       condition == VoltageCondition::kOver || condition == VoltageCondition::kInputFrequencyFail;
  const std::string supplied = Text(status, element::kPowerSupplied, &present);
  if (problem && !power_problem_) {
    SetPicture(Desktop::Picture::kOnBattery);
    SetTooltip(T(Texts::kOnBattery) + " - " + T(Texts::kShortSuffix));
    ShowBalloon(Desktop::Balloon::kWarning, Texts::kPowerLostTitle, Texts::kPowerLostText);
    Send(kNotificationPoll);
    power_problem_ = true;
  } else if (!problem && supplied == kUtility && (power_problem_ || output_off_)) {
    SetPicture(Desktop::Picture::kNormal);
    SetTooltip(T(Texts::kCharging) + " - " + T(Texts::kShortSuffix));
    ShowBalloon(Desktop::Balloon::kInformation, Texts::kPowerBackTitle, Texts::kPowerBackText);
    power_problem_ = false;
    output_off_ = false;
    last_runtime_ = -1;
  }
  if (supplied == kNoOutput && !output_off_) {
    // The UPS has switched its output off: neither on battery nor charging.
    SetPicture(Desktop::Picture::kWarning);
    SetTooltip(T(Texts::kOutputOff) + " - " + T(Texts::kShortSuffix));
    output_off_ = true;
  } else if (supplied == kOnBatteryPower && output_off_) {
    SetPicture(Desktop::Picture::kOnBattery);
    output_off_ = false;
  }

  // 0 fully charged, 1 charging, 2 discharging (a lost battery tells nothing here).
  const auto situation = protocol::ReplyReader::Child<protocol::BatterySituation>(status, element::kBatterySituation);
  // -1 when the element is missing or the battery is lost; such a report keeps battery_situation_
  // as it was. A change from 2 to 0 on utility power with no problem restores the product-name
  // tooltip.
  int battery = situation && situation != protocol::BatterySituation::kLost ? static_cast<int>(*situation) : -1;
  if (battery >= 0) {
    if (battery == 0 && battery_situation_ == 2 && !power_problem_ && !output_off_ && supplied == kUtility) {
      SetTooltip(T(Texts::kProductName));
    }
    battery_situation_ = battery;
  }

  const long runtime = Number(Text(status, element::kRemainRuntime, &present));
  if (supplied == kOnBatteryPower) {
    // The tooltip changes only when the whole minutes change. From 185 s (3 min), 170 s (2 min)
    // updates it, while 175 s followed by 170 s does not. Below 60 s the singular text is used.
    if (runtime >= 0 && (last_runtime_ < 0 || runtime / 60 != last_runtime_ / 60)) {
      std::string sentence = runtime >= 60
                                 ? Replace(T(Texts::kRuntimeMinutes), "xxxx", std::to_string(runtime / 60))
                                 : T(Texts::kRuntimeMinute);
      SetTooltip(T(Texts::kOnBattery) + " - " + sentence);
      last_runtime_ = static_cast<int>(runtime);
    }
  } else if (!supplied.empty()) {
    // Back on utility power without an outage (the UPS's self-test): the
    // on-battery text goes.
    if (last_runtime_ >= 0 && supplied == kUtility && !power_problem_) {
      SetTooltip(battery == 1 ? T(Texts::kCharging) + " - " + T(Texts::kShortSuffix) : T(Texts::kProductName));
    }
    // Any other non-empty supply word clears the runtime, while a report without the element keeps
    // it.
    last_runtime_ = -1;
  }

  // Only on utility power with a full battery. Below 300 s a warning is shown once; the warning is
  // re-armed only from 660 s (over 10 minutes). Between those values nothing changes.
  if (supplied == kUtility && battery_situation_ == 0 && runtime >= 0) {
    if (runtime / 60 < 5 && !low_runtime_warned_) {
      ShowBalloon(Desktop::Balloon::kWarning, Texts::kLowRuntimeTitle, Texts::kLowRuntimeText);
      low_runtime_warned_ = true;
    } else if (runtime / 60 > 10) {
      low_runtime_warned_ = false;
    }
  }

  std::string overload = Text(status, element::kOverLoad, &present);
  // A report without the element changes neither way.
  if (overload == kYes && !overload_) {
    SetPicture(Desktop::Picture::kWarning);
    ShowBalloon(Desktop::Balloon::kWarning, Texts::kOverloadTitle, Texts::kOverloadText);
    overload_ = true;
  } else if (overload == kNo && overload_) {
    SetPicture(Desktop::Picture::kNormal);
    ShowBalloon(Desktop::Balloon::kInformation, Texts::kOverloadGoneTitle, Texts::kOverloadGoneText);
    overload_ = false;
  }
}

void Service::HandleNotification(const pugi::xml_node& notification) {
  pugi::xml_node sound = notification.child(element::kSound);
  // The sound plays when the element is missing or reads "on".
  if (!sound || std::string(sound.text().get()) == Word(protocol::OnOff::kOn)) desktop_.PlaySound();
}

void Service::HandleShutdown(const pugi::xml_node& shutdown) {
  bool present = false;
  std::string state_word = Text(shutdown, element::kState, &present);
  // Without a state element, the whole shutdown report is ignored, including the failed action.
  if (!present) return;
  // 0 none, 1 warn, 2 abort, 3 hold, 4 done; an unknown word reads as none.
  const int state =
      static_cast<int>(protocol::Parse<protocol::ShutdownState>(state_word).value_or(protocol::ShutdownState::kNone));
  Alert alert;
  long delay = Number(Text(shutdown, element::kDelay, &present));
  // A missing or unreadable delay becomes 0.
  alert.delay = delay < 0 ? 0 : static_cast<int>(delay);
  using protocol::ShutdownMethod;
  const auto method = protocol::ReplyReader::Child<ShutdownMethod>(shutdown, element::kMethod);
  // A missing or unknown method counts as a shutdown.
  alert.method = method == ShutdownMethod::kOff         ? Alert::kOff
                 : method == ShutdownMethod::kHibernate ? Alert::kHibernate
                                                        : Alert::kShutdown;
  // 1 burnout, 2 urgent, 3 comm_lost, 4 schedule_timeout; 0 none.
  const auto reason = protocol::ReplyReader::Child<protocol::ShutdownReason>(shutdown, element::kReason);
  // The reason is shifted by one so that 0 can mean none.
  alert.reason = reason ? static_cast<int>(*reason) + 1 : 0;

  if (state == 1) {
    // The countdown opens on entering the warn state, or again when a new non-zero reason arrives
    // while warning. It is closed first so only one exists, and with alerts off it is closed but
    // not reopened.
    if (shutdown_state_ != 1 || (alert.reason != 0 && alert.reason != shutdown_reason_)) {
      CloseCountdown();
      if (settings_.alert) OpenCountdown(alert);
    }
  } else if (state != shutdown_state_) {
    CloseCountdown();
    // On entering the hold state the saver starts, except for a hibernation or when auto-save is
    // disabled.
    if (state == 3 && alert.method != Alert::kHibernate && settings_.auto_save.enable) StartDocGuard();
  }
  // Aborted (power back, or cancelled by any client), also when the report
  // goes from the hold straight back to none: the saver must not close
  // another window. After "done" the shutdown went ahead; the saver is left.
  if (state == 2 || (state == 0 && shutdown_state_ == 3)) {
    StopDocGuard(state == 2 ? "the shutdown was aborted" : "no shutdown runs");
  }
  // Saved only after the comparisons above, which need the previous state and reason.
  shutdown_state_ = state;
  shutdown_reason_ = alert.reason;

  // A refused power-off or hibernation: the computer stays on, and the user
  // must know it, whatever the notification settings say. The report names
  // it until the next shutdown begins; it is told once.
  std::string failed = Text(shutdown, element::kFailed, &present);
  // Any value other than off or hibernate counts as none. Clearing it lets a later refusal be told
  // again.
  if (failed != Word(ShutdownMethod::kOff) && failed != Word(ShutdownMethod::kHibernate)) failed.clear();
  if (failed != failed_action_) {
    if (!failed.empty()) {
      Trace("the system refused to " + std::string(failed == Word(ShutdownMethod::kOff) ? "power off" : "hibernate") +
            ": the computer stays on");
      SetPicture(Desktop::Picture::kWarning);
      SetTooltip(T(Texts::kActionRefusedTitle) + " - " + T(Texts::kShortSuffix));
      ShowNotice(Desktop::Balloon::kError, Texts::kActionRefusedTitle,
                 T(failed == Word(ShutdownMethod::kOff) ? Texts::kPowerOffRefusedText : Texts::kHibernateRefusedText));
    }
    failed_action_ = failed;
  }
}

void Service::OpenCountdown(const Alert& alert) {
  // One countdown at a time. Ids count up from 1 and 0 means none, so a close reported for an
  // older dialog is ignored.
  if (dialog_ != 0) return;
  dialog_ = ++dialogs_opened_;
  Trace("countdown " + std::to_string(dialog_) +
        " opens: " + Word(static_cast<protocol::ShutdownMethod>(alert.method)) + " in " + std::to_string(alert.delay) +
        " s, reason " + std::to_string(alert.reason));
  desktop_.OpenCountdown(dialog_, alert);
}

void Service::CloseCountdown() {
  if (dialog_ == 0) return;
  Trace("countdown " + std::to_string(dialog_) + " closes");
  desktop_.CloseCountdown(dialog_);
  dialog_ = 0;
}

void Service::StartDocGuard() {
  // A saver that is still running is not started twice.
  if (docguard_ != nullptr && docguard_->Poll() == system::Process::kRunning) return;
  auto arguments = DocGuardCommand::Arguments(settings_.auto_save);
  if (!arguments) {
    Trace("no document saver: the auto-save folders are unknown or cannot be quoted");
    return;
  }
  const std::string program = Find(DocGuardCommand::kProgram, "docguard");
  auto process = processes_();
  // Started detached, with the program's own folder as the working folder.
  if (program.empty() || !process->Start(program, *arguments, Folder(program), system::Process::kDetached)) {
    Trace("the document saver " + (program.empty() ? std::string(DocGuardCommand::kProgram) : program) +
          " could not be started");
    ShowNotice(Desktop::Balloon::kError, Texts::kNotSavedTitle, T(Texts::kDocGuardNotStartedText));
    return;
  }
  Trace("document saver started: " + *arguments);
  docguard_ = std::move(process);
  docguard_stopping_ = -1;
  // The hold timer repeats every kHoldPeriodMs and is set only when none runs.
  if (hold_timer_ < 0) hold_timer_ = SetTimer(kHoldPeriodMs, kHoldPeriodMs, 0);
}

void Service::StopDocGuard(const char* why) {
  // One that has ended already is left to the hold timer, which reports how.
  if (docguard_ == nullptr || docguard_stopping_ >= 0 || docguard_->Poll() != system::Process::kRunning) return;
  Trace(std::string("the document saver is stopped: ") + why);
  // No more holds from here on: the shutdown is off.
  docguard_stopping_ = 0;
  docguard_->AskToEnd();
}

void Service::OnHoldTimer() {
  // With no saver, or one that has ended, the timer is removed and the end is reported. After a
  // stop it is only traced; otherwise a non-zero status is shown to the user, with the status in
  // place of "xxxx".
  if (docguard_ == nullptr || docguard_->Poll() != system::Process::kRunning) {
    KillTimer(hold_timer_);
    hold_timer_ = -1;
    const int status = docguard_ != nullptr ? docguard_->GetExitCode() : 0;
    if (docguard_stopping_ >= 0) {
      Trace("the document saver has ended after the stop (status " + std::to_string(status) + ")");
    } else if (status != 0) {
      Trace("the document saver failed with status " + std::to_string(status) + ": documents were not saved");
      ShowNotice(Desktop::Balloon::kError, Texts::kNotSavedTitle,
                 Replace(T(Texts::kDocGuardFailedText), "xxxx", std::to_string(status)));
    } else {
      Trace("the document saver has ended");
    }
    docguard_.reset();
    docguard_stopping_ = -1;
    return;
  }
  // Each tick sends a hold while the saver works. After a stop, the saver is terminated once
  // kDocGuardStopPeriods ticks have passed without it ending.
  if (docguard_stopping_ < 0) {
    Send(kHoldPush);
  } else if (++docguard_stopping_ >= kDocGuardStopPeriods) {
    Trace("the document saver did not end when asked: killed");
    docguard_->Terminate();
  }
}

void Service::SetPicture(Desktop::Picture picture) {
  // The icon setting gates the picture and the tooltip; the tooltip is still stored and traced
  // when it is off.
  if (settings_.icon) desktop_.SetPicture(picture);
}

void Service::SetTooltip(const std::string& text) {
  tooltip_ = Cut(text, kMaxTooltip);
  Trace("tooltip \"" + tooltip_ + "\"");
  if (settings_.icon) desktop_.SetTooltip(tooltip_);
}

void Service::ShowBalloon(Desktop::Balloon kind, const char* title, const char* text) {
  std::string shown_title = Cut(T(title), kMaxTitle);
  Trace(std::string("balloon (") + KindName(kind) + ") \"" + shown_title + "\"");
  // The balloon setting gates balloons, whereas ShowNotice shows its text whatever that setting
  // says.
  if (settings_.balloon) desktop_.ShowBalloon(kind, shown_title, Cut(T(text), kMaxText));
}

// Counts UTF-8 characters, each beginning at a byte that is not 10xxxxxx, so a character is never
// split. "Grüße" cut to 3 gives "Grü", which is 4 bytes.
std::string Service::Cut(const std::string& text, std::size_t characters) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A character begins at every byte that is not a continuation byte.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (count == characters) return text.substr(0, i);
      ++count;
    }
  }
  return text;
}

long Service::OnTimeChange(int, long, long) {
  Send(kTimeChangePush);
  return 0;
}

long Service::OnEndSession(int, long wparam, long) {
  // Only a non-zero wparam ends the session here; HandleSessionEnded passes 1.
  if (wparam == 0) return 0;
  Trace("the session ends");
  CloseCountdown();
  desktop_.ShowIcon(false);
  // Stopping is posted, so RunQueue returns once the queue reaches the stop event.
  Stop();
  return 0;
}

long Service::OnPowerBroadcast(int, long wparam, long) {
  // The warning is shown only for a suspend when hibernation is not possible; the result is always
  // 1.
  if (wparam == Message::kPowerSuspend && !hibernation_possible_()) {
    ShowBalloon(Desktop::Balloon::kWarning, Texts::kSuspendTitle, Texts::kSuspendText);
  }
  return 1;
}

// These calls come from the desktop's thread and only post events, so the handling stays on the
// queue's thread.
void Service::MenuCommand(int command) { PostEvent(TrayEvent(TrayEvent::kMenuCommand, command)); }

void Service::CountdownCancelled(int dialog) { PostEvent(TrayEvent(TrayEvent::kCountdownCancelled, dialog)); }

void Service::CountdownClosed(int dialog) { PostEvent(TrayEvent(TrayEvent::kCountdownClosed, dialog)); }

void Service::SessionEnded() { PostEvent(TrayEvent(TrayEvent::kSessionEnded)); }

void Service::HandleSessionEnded(utility::Event&) { OnEndSession(Message::kEndSession, 1, 0); }

void Service::HandleMenuCommand(utility::Event& event) {
  // Unknown commands are ignored.
  switch (static_cast<TrayEvent&>(event).GetValue()) {
    case kOpenApplication:
      OpenMainWindow("main");
      break;
    case kCurrentStatus:
      OpenMainWindow("status");
      break;
    case kSummary:
      OpenMainWindow("statistics");
      break;
    case kConfiguration:
      OpenMainWindow("configuration");
      break;
    case kMuteAlarm:
      Send(kMutePush);
      break;
    default:
      break;
  }
}

void Service::HandleCountdownCancelled(utility::Event& event) {
  Trace("countdown " + std::to_string(static_cast<TrayEvent&>(event).GetValue()) + " cancelled: abort");
  // The countdown is not closed here; it closes when a later report changes the shutdown state.
  Send(kAbortPush);
  StopDocGuard("the user cancelled the shutdown");
}

void Service::HandleCountdownClosed(utility::Event& event) {
  // Only the close of the current dialog clears dialog_.
  if (static_cast<TrayEvent&>(event).GetValue() == dialog_) {
    Trace("countdown " + std::to_string(dialog_) + " closed");
    dialog_ = 0;
  }
}

void Service::OpenMainWindow(const std::string& page) {
  const std::string program = Find("kelvo", "client");
  if (program.empty()) {
    Trace("the main window kelvo is nowhere to be found");
    ShowNotice(Desktop::Balloon::kError, Texts::kWindowFailedTitle, T(Texts::kWindowMissingText));
    return;
  }
  auto process = processes_();
  // The page name is the only argument given to the main window.
  if (!process->Start(program, page, Folder(program), system::Process::kDetached)) {
    Trace("the main window " + program + " could not be started");
    ShowNotice(Desktop::Balloon::kError, Texts::kWindowFailedTitle, T(Texts::kWindowNotStartedText));
    return;
  }
  // The window is kept so that ReapChildren can report an early failure.
  windows_.push_back(Window{std::move(process), program, 0});
}

void Service::ReapChildren() {
  // A running window counts one more poll. A window that has ended is removed, and a non-zero
  // status within kWindowStartPolls polls is reported as a failed start; later exits are silent.
  std::erase_if(windows_, [this](Window& window) {
    if (window.process->Poll() == system::Process::kRunning) {
      ++window.polls;
      return false;
    }
    const int status = window.process->GetExitCode();
    if (status != 0 && window.polls <= kWindowStartPolls) {
      Trace("the main window " + window.program + " ended at once with status " + std::to_string(status));
      ShowNotice(Desktop::Balloon::kError, Texts::kWindowFailedTitle,
                 Replace(T(Texts::kWindowEndedText), "xxxx", std::to_string(status)));
    }
    return true;
  });
}

std::string Service::Find(const std::string& name, const std::string& tree_folder) const {
  // An injected finder takes precedence. Otherwise the name is appended to program_folder without
  // checking that the file exists.
  if (settings_.find_program) return settings_.find_program(name, tree_folder);
  return settings_.program_folder.empty() ? std::string() : settings_.program_folder + name;
}

void Service::ShowNotice(Desktop::Balloon kind, const char* title, const std::string& text) {
  std::string shown_title = Cut(T(title), kMaxTitle);
  Trace(std::string("notice (") + KindName(kind) + ") \"" + shown_title + "\"");
  desktop_.ShowBalloon(kind, shown_title, Cut(text, kMaxText));
}

}  // namespace veltrix::kelvo::tray
