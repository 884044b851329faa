/*
 * Runs the tray's desktop side on a thread of its own that spins GLib's default main loop. Start
 * launches the thread and blocks until Run has built the notifier, sound player, indicator and
 * session client. Every Desktop operation wraps its work in a closure and queues it on that loop
 * through Post, so GTK objects are only touched on the desktop thread. Stop queues the loop's quit
 * and joins the thread, and Run then tears the objects down there. The open countdown dialog is
 * tracked by its number, so a late report from a replaced dialog cannot touch its successor.
 */
#include "tray/posix/GtkDesktop.h"

#include <gtk/gtk.h>

#include "tray/Texts.h"
#include "tray/posix/CountdownWindow.h"
#include "tray/posix/Indicator.h"
#include "tray/posix/Notifier.h"
#include "tray/posix/SessionClient.h"
#include "tray/posix/SoundPlayer.h"
#include "tray/posix/TrayHostCheck.h"
#include "system/DebugLogger.h"

namespace veltrix::kelvo::tray::posix {

namespace {

// Runs the heap closure that Post made. Returning G_SOURCE_REMOVE makes it run once, after which
// GLib frees the closure through DeleteWork.
gboolean RunWork(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void DeleteWork(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

GtkDesktop::GtkDesktop(const Translator& translator, std::string icon_theme_path)
    : translator_(translator), icon_theme_path_(std::move(icon_theme_path)) {
  // Uses the default context (nullptr), the one g_idle_add_full in Post queues on. It is made here
  // so Stop can quit it.
  loop_ = g_main_loop_new(nullptr, FALSE);
}

GtkDesktop::~GtkDesktop() {
  // The thread must be stopped before the loop it runs is released.
  Stop();
  g_main_loop_unref(loop_);
}

bool GtkDesktop::Start(TrayCommands& commands) {
  // A second Start keeps the first TrayCommands.
  if (started_) return true;
  commands_ = &commands;
  // Run fulfils this promise only after its objects exist, so HasDisplay and the posted operations
  // are valid once Start returns.
  auto ready = ready_.get_future();
  started_ = StartThread();
  if (!started_) return false;
  ready.wait();
  return true;
}

// Run reads these fields when it starts, so calls after Start have no effect.
void GtkDesktop::UseSessionManager(std::string app_id, std::string startup_id) {
  use_session_manager_ = true;
  app_id_ = std::move(app_id);
  startup_id_ = std::move(startup_id);
}

void GtkDesktop::Stop() {
  if (!started_) return;
  // Queued behind any work already posted, so that work still runs before the loop ends.
  Post([this] { g_main_loop_quit(loop_); });
  GetThread().Wait(-1);
  started_ = false;
}

int GtkDesktop::Run() {
  // Returns false when no display can be opened; the flag is set before ready_ so Start's caller
  // sees it.
  has_display_ = gtk_init_check(nullptr, nullptr);
  notifier_ = std::make_unique<Notifier>("Ambervale");
  sound_ = std::make_unique<SoundPlayer>();
  if (has_display_) {
    indicator_ = std::make_unique<Indicator>(*commands_, translator_, icon_theme_path_);
  } else {
    system::DebugLogger::Instance().Log("tray: no display; no status icon or countdown dialog, notifications only");
  }
  if (use_session_manager_) {
    session_ = std::make_unique<SessionClient>(app_id_, startup_id_, [this] { commands_->SessionEnded(); });
  }
  ready_.set_value(true);
  g_main_loop_run(loop_);
  // Teardown order: the host check first, since its callback uses notifier_ and commands_.
  host_check_.reset();
  countdown_.reset();
  indicator_.reset();
  session_.reset();
  notifier_.reset();
  sound_.reset();
  // Let the bus connections send what the last steps queued.
  for (int i = 0; i < 100 && g_main_context_iteration(nullptr, FALSE); ++i) {
  }
  return 0;
}

void GtkDesktop::Post(std::function<void()> work) {
  // Always queued, also from the desktop thread itself: work posted from a
  // handler runs after the handler has returned.
  g_idle_add_full(G_PRIORITY_DEFAULT, &RunWork, new std::function<void()>(std::move(work)), &DeleteWork);
}

// The closure captures by reference, which holds only because this call blocks until it has run.
// Since Post always queues, calling this on the desktop thread would wait forever.
void GtkDesktop::RunAndWait(const std::function<void()>& work) {
  std::promise<void> done;
  auto finished = done.get_future();
  Post([&] {
    work();
    done.set_value();
  });
  finished.wait();
}

void GtkDesktop::ShowIcon(bool shown) {
  Post([this, shown] {
    if (!indicator_) return;
    indicator_->Show(shown);
    // Made only once, so showing the icon again never repeats the notice.
    if (shown && !host_check_) {
      host_check_ = std::make_unique<TrayHostCheck>([this] {
        auto tr = [this](const char* english) { return translator_.Translate(english); };
        // A server without actions gets the text that only points to the applications menu.
        const bool buttons = Notifier::ServerHasActions();
        notifier_->ShowOffer(tr(Texts::kNoTrayTitle), tr(buttons ? Texts::kNoTrayActionText : Texts::kNoTrayText),
                             tr(Texts::kOpenWindow), [this] { commands_->MenuCommand(TrayCommands::kOpenApplication); });
      });
    }
  });
}

void GtkDesktop::SetPicture(Picture picture) {
  Post([this, picture] {
    if (indicator_) indicator_->SetPicture(picture);
  });
}

void GtkDesktop::SetTooltip(const std::string& text) {
  Post([this, text] {
    if (indicator_) indicator_->SetTooltip(text);
  });
}

void GtkDesktop::ShowBalloon(Balloon kind, const std::string& title, const std::string& text) {
  // notifier_ and sound_ exist for the loop's whole run, so unlike indicator_ they need no null
  // check.
  Post([this, kind, title, text] { notifier_->Show(kind, title, text); });
}

void GtkDesktop::ClearBalloon() {
  Post([this] { notifier_->Clear(); });
}

void GtkDesktop::PlaySound() {
  Post([this] { sound_->Play(); });
}

void GtkDesktop::ShowMuteEntry(bool shown) {
  Post([this, shown] {
    if (indicator_) indicator_->ShowMuteEntry(shown);
  });
}

void GtkDesktop::OpenCountdown(int dialog, const Alert& alert) {
  Post([this, dialog, alert] {
    // The old dialog reports its own close; its deferred reset then finds a different
    // countdown_dialog_ and skips, and the assignment below destroys the old object.
    if (countdown_) countdown_->Close();
    if (!has_display_) {
      // Without a display the close is reported at once, so the service never waits on a dialog
      // that cannot open.
      commands_->CountdownClosed(dialog);
      return;
    }
    countdown_dialog_ = dialog;
    CountdownWindow::Callbacks callbacks;
    callbacks.cancelled = [this, dialog] { commands_->CountdownCancelled(dialog); };
    callbacks.closed = [this, dialog] {
      commands_->CountdownClosed(dialog);
      // The window object goes once its own handler has returned.
      Post([this, dialog] {
        // Skipped if a newer dialog was opened meanwhile.
        if (countdown_dialog_ == dialog) {
          countdown_.reset();
          countdown_dialog_ = 0;
        }
      });
    };
    countdown_ = std::make_unique<CountdownWindow>(alert, translator_, std::move(callbacks));
  });
}

void GtkDesktop::CloseCountdown(int dialog) {
  Post([this, dialog] {
    // A close for a number other than the current dialog's is ignored.
    if (countdown_ && countdown_dialog_ == dialog) countdown_->Close();
  });
}

}  // namespace veltrix::kelvo::tray::posix
