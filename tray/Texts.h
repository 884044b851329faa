/*
 * Gathers every English text the tray shows as constexpr character arrays, grouped by where it
 * appears: tooltips, heading and body pairs for power and UPS events, errors for the main window,
 * the document saver and a refused shutdown, the notice for a desktop without status icons, the
 * menu, and the countdown dialog. Each string is also its own lookup key in the language files.
 * Any change of wording here, however small, must be made the same way in every language file, or
 * the key no longer matches.
 */
#pragma once

namespace veltrix::kelvo::tray {

// The tray's English texts: the keys of the language files
// ("kelvouser.language.<language>.xml", "from" attributes), passed through
// the translation before they are shown. "xxxx" stands for a number and
// "application_full_name" for the product's full name.
struct Texts {
  // The tooltip while all is well.
  static constexpr char kProductName[] = "Veltrix Ambervale Personal Edition";
  // After " - " in the tooltips and the dialog's title.
  static constexpr char kShortSuffix[] = "Ambervale Personal Edition";
  // The only text here with the application_full_name placeholder, which the Translator replaces
  // by the product's full name.
  static constexpr char kServiceNotRunning[] = "application_full_name Service is not running";
  // This is the tooltip form; the Title and Text pair below gives the same loss as a heading and
  // body, and the CommBack pair is its counterpart.
  static constexpr char kCommLostTooltip[] = "Computer unable to communicate with UPS";
  static constexpr char kCommLostTitle[] = "Unable to communicate with UPS";
  static constexpr char kCommLostText[] =
      "Please make sure the USB or serial cable is connected between the UPS and computer.";
  static constexpr char kCommBackTitle[] = "Communication with UPS is restored";
  static constexpr char kCommBackText[] = "Your UPS is correctly connected to your computer.";
  static constexpr char kOnBattery[] = "UPS is on battery power";
  static constexpr char kCharging[] = "UPS charging";
  static constexpr char kOutputOff[] = "UPS output is switched off";
  static constexpr char kPowerLostTitle[] = "UPS no longer receiving AC utility power";
  static constexpr char kPowerLostText[] = "Your UPS is now supplying battery power to your equipment.";
  static constexpr char kPowerBackTitle[] = "Utility power restored to UPS";
  static constexpr char kPowerBackText[] = "Your equipment is now running on AC utility power.";
  // xxxx stands for the minutes left; a count of exactly one has its own text below, with the
  // number written in, because the singular wording differs.
  static constexpr char kRuntimeMinutes[] = "runtime remains less than xxxx minutes.";
  static constexpr char kRuntimeMinute[] = "runtime remains less than 1 minute.";
  static constexpr char kLowRuntimeTitle[] = "Battery runtime is less than 5 minute";
  static constexpr char kLowRuntimeText[] = "Please reduce load by unplugging some equipments from battery outlets.";
  static constexpr char kOverloadTitle[] = "You UPS is overloaded";
  static constexpr char kOverloadText[] = "we suggest you to remove some load from side of battery outlet.";
  static constexpr char kOverloadGoneTitle[] = "You UPS is no longer overloaded";
  static constexpr char kOverloadGoneText[] = "This is normal load condition on side of battery outlet.";
  static constexpr char kSuspendTitle[] = "Your system will enter suspend mode";
  static constexpr char kSuspendText[] =
      "Your data will be lost when system is stuck in suspend mode with a power problem.";
  // The main window cannot be opened from the menu.
  static constexpr char kWindowFailedTitle[] = "The Ambervale window cannot be opened";
  // Three causes, one per text: kelvo not found, found but not started, or started and ended at
  // once, where xxxx is its exit status.
  static constexpr char kWindowMissingText[] =
      "The program kelvo was found neither beside kelvouser nor on the search path.";
  static constexpr char kWindowNotStartedText[] = "The program kelvo could not be started.";
  static constexpr char kWindowEndedText[] = "The program kelvo ended at once with status xxxx.";
  // The document saver did not save the documents before a shutdown.
  static constexpr char kNotSavedTitle[] = "Documents were not saved";
  // Here docguard never started, unlike kDocGuardFailedText below, where it ran and xxxx is the
  // status it ended with.
  static constexpr char kDocGuardNotStartedText[] =
      "The document saver docguard could not be started. Save your work now.";
  static constexpr char kDocGuardFailedText[] =
      "The document saver ended with status xxxx: some documents may not have been saved. Save your work now.";
  // The system refused the shutdown's action; the service watches the UPS
  // again.
  static constexpr char kActionRefusedTitle[] = "The computer was not shut down";
  // Power off and hibernate each get a text, and both close with the same two sentences.
  static constexpr char kPowerOffRefusedText[] =
      "The system refused to power the computer off. The UPS keeps it running and the power is watched again. "
      "Save your work and shut the computer down yourself.";
  static constexpr char kHibernateRefusedText[] =
      "The system refused to hibernate the computer. The UPS keeps it running and the power is watched again. "
      "Save your work and shut the computer down yourself.";

  // The desktop shows no status items.
  static constexpr char kNoTrayTitle[] = "The Ambervale status icon cannot be shown";
  // This variant says the window can be opened here, so it goes with an action labelled
  // kOpenWindow; kNoTrayText is the same notice without that offer.
  static constexpr char kNoTrayActionText[] =
      "This desktop shows no status icons. Open the Ambervale window here or from the applications menu.";
  static constexpr char kNoTrayText[] =
      "This desktop shows no status icons. Open the Ambervale window from the applications menu.";
  static constexpr char kOpenWindow[] = "Open Ambervale";

  // Menu entries.
  static constexpr char kOpenApplication[] = "Open Application";
  // Together with kOpenApplication above and the entries below, these five texts share their names
  // with the menu ids in TrayCommands.
  static constexpr char kCurrentStatus[] = "Current Status";
  static constexpr char kSummary[] = "Summary";
  static constexpr char kConfiguration[] = "Configuration";
  static constexpr char kMuteAlarm[] = "Mute UPS alarm";

  // The countdown dialog.
  static constexpr char kWarning[] = "Warning";
  static constexpr char kOk[] = "OK";
  static constexpr char kCancel[] = "Cancel";
  // There is one headline per shutdown action, and xxxx is the seconds still left.
  static constexpr char kShutdownIn[] = "Your computer will be shutdown in xxxx seconds!";
  static constexpr char kOffIn[] = "Your computer will be shutdown and turned off in xxxx seconds!";
  static constexpr char kHibernateIn[] = "Your computer will enter hibernate in xxxx seconds!";
  // Why the countdown started: the runtime setting, lost communication during a power problem, or
  // the schedule.
  static constexpr char kReasonRuntime[] = "According Runtime setting.";
  static constexpr char kReasonCommLost[] = "Unable to communicate with UPS when power problem occur.";
  static constexpr char kReasonSchedule[] = "According Schedule setting.";
  // These explain the kOk and kCancel buttons: OK only acknowledges, while Cancel stops the
  // shutdown.
  static constexpr char kClickOk[] = "Click OK to acknowledge this message.";
  static constexpr char kClickCancel[] = "Click Cancel to abort this shutdown processing.";
};

}  // namespace veltrix::kelvo::tray
