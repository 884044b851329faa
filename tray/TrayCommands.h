#pragma once

namespace veltrix::kelvo::tray {

// What the user does on the desktop, reported back to the tray service.
// Every operation only posts an event to the service's queue: any thread.
class TrayCommands {
 public:
  // Menu entries, numbered as the menu resource numbers them.
  static constexpr int kOpenApplication = 40002;
  static constexpr int kMuteAlarm = 40005;
  static constexpr int kCurrentStatus = 40011;
  static constexpr int kSummary = 40012;
  static constexpr int kConfiguration = 40013;

  virtual ~TrayCommands() = default;
  virtual void MenuCommand(int command) = 0;
  // Cancel was chosen in countdown dialog `dialog`.
  virtual void CountdownCancelled(int dialog) = 0;
  // Countdown dialog `dialog` has closed (for any reason).
  virtual void CountdownClosed(int dialog) = 0;
  // The session manager ends the desktop session: the tray ends.
  virtual void SessionEnded() = 0;
};

}  // namespace veltrix::kelvo::tray
