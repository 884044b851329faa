#pragma once

#include <glib.h>

#include <functional>
#include <future>
#include <memory>
#include <string>

#include "system/ThreadAdaptor.h"
#include "tray/Desktop.h"
#include "tray/Translator.h"
#include "tray/TrayCommands.h"

namespace veltrix::kelvo::tray::posix {

class CountdownWindow;
class Indicator;
class Notifier;
class SessionClient;
class SoundPlayer;
class TrayHostCheck;

// The desktop of a GTK session: the status item, notifications, sound and
// the countdown dialog, drawn by a thread of its own that runs GLib's
// default main loop. The Desktop operations (the tray service's queue
// thread) hand their work to that thread and return at once; what the user
// does comes back through TrayCommands. When the icon is shown on a desktop
// that shows no status items, a notice says so once and offers to open the
// main window (TrayCommands::kOpenApplication). Without a display (gtk_init fails)
// notifications and sound still work; the item and the dialog are left
// out (logged once).
class GtkDesktop : public Desktop, private system::ThreadAdaptor {
 public:
  // `icon_theme_path`: see Indicator.
  GtkDesktop(const Translator& translator, std::string icon_theme_path);
  ~GtkDesktop() override;

  // Starts the desktop thread, reporting to `commands` (which must outlive
  // the desktop), and waits until it is set up. False when no thread.
  bool Start(TrayCommands& commands);
  // Before Start: the desktop thread registers with the session manager
  // (SessionClient) and reports the session's end as
  // TrayCommands::SessionEnded.
  void UseSessionManager(std::string app_id, std::string startup_id);
  // Ends the thread, closing what it shows. Idempotent.
  void Stop();
  bool HasDisplay() const { return has_display_; }

  // Runs `work` on the desktop thread and waits until it has run.
  void RunAndWait(const std::function<void()>& work);
  // On the desktop thread only (tests): what is shown, the session client
  // (null unless UseSessionManager).
  Indicator* GetIndicator() { return indicator_.get(); }
  CountdownWindow* GetCountdown() { return countdown_.get(); }
  SessionClient* GetSessionClient() { return session_.get(); }
  TrayHostCheck* GetTrayHostCheck() { return host_check_.get(); }

  void ShowIcon(bool shown) override;
  void SetPicture(Picture picture) override;
  void SetTooltip(const std::string& text) override;
  void ShowBalloon(Balloon kind, const std::string& title, const std::string& text) override;
  void ClearBalloon() override;
  void PlaySound() override;
  void ShowMuteEntry(bool shown) override;
  void OpenCountdown(int dialog, const Alert& alert) override;
  void CloseCountdown(int dialog) override;

 private:
  int Run() override;
  void Post(std::function<void()> work);

  const Translator& translator_;
  const std::string icon_theme_path_;
  TrayCommands* commands_ = nullptr;
  GMainLoop* loop_ = nullptr;
  bool started_ = false;
  bool has_display_ = false;
  std::promise<bool> ready_;
  // The desktop thread's own, made and destroyed there.
  std::unique_ptr<Indicator> indicator_;
  std::unique_ptr<Notifier> notifier_;
  std::unique_ptr<SoundPlayer> sound_;
  std::unique_ptr<CountdownWindow> countdown_;
  std::unique_ptr<SessionClient> session_;
  // Made when the icon is first shown: without a tray host the user is
  // told once, with a button that opens the main window.
  std::unique_ptr<TrayHostCheck> host_check_;
  bool use_session_manager_ = false;
  std::string app_id_, startup_id_;
  int countdown_dialog_ = 0;
};

}  // namespace veltrix::kelvo::tray::posix
