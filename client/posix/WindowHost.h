#pragma once

#include <gtk/gtk.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client/LocalCommand.h"
#include "client/DaemonLink.h"
#include "client/posix/PageView.h"
#include "translation/Translation.h"
#include "utility/Observer.h"

namespace veltrix::kelvo::client::posix {

// The main window: an undecorated window of the full (580 × 409) or small
// (361 × 75) layout with rounded corners, whose only content is the page
// view. It carries documents between the pages and the client service and
// does the window operations that the pages ask for.
//
// GTK main thread only, except Update, which the service calls on its queue
// thread and which only schedules the delivery on the main thread.
class WindowHost : public utility::Observer {
 public:
  WindowHost(GtkApplication* application, DaemonLink& link);
  ~WindowHost() override;
  WindowHost(const WindowHost&) = delete;
  WindowHost& operator=(const WindowHost&) = delete;

  // Shows the window and loads the pages; `start_command` (1001..1004) names
  // the first page.
  void Show(int start_command);
  // A second start: show that page (when it names one) and come forward.
  void Present(int start_command);
  GtkWindow* Window() { return GTK_WINDOW(window_); }
  PageView& View() { return *view_; }

  // The link's queue thread: documents wait in the link.
  void Update(utility::Subject* subject) override;

  // Hands a document to the pages: at once when the data pool is loaded,
  // else once it is.
  void DeliverToPages(const std::string& document);
  void HandleLocal(const std::string& document);
  void SetLayout(bool small);

 private:
  static gboolean DrainOnMainThread(gpointer self);
  void Drain();
  void OnPagesLoaded();
  void ApplyShape(int width, int height);
  void Run(const LocalCommand& command);
  void AskHibernate(const std::string& text);
  void OpenHelp(const std::string& function);
  void StartDumpTimer();
  void OnRepeatedCrash();
  void ShowMessage(const std::string& text, const std::string& detail);
  void ShowHelpWindow(const std::string& uri);

  GtkApplication* application_;
  DaemonLink& link_;
  GtkWidget* window_ = nullptr;
  std::unique_ptr<PageView> view_;
  ui::Translation translation_;
  std::string language_file_;
  std::vector<std::string> pending_;  // documents for the pages before they are loaded
  bool small_ = false;
  bool loaded_once_ = false;
  GtkWidget* help_window_ = nullptr;  // the topics, when no program of the desktop opens them
  WebKitWebView* help_view_ = nullptr;  // a later load is a reload after a crash
  // A restore_move of the local document being handled.
  bool restored_ = false;
  int restored_x_ = 0, restored_y_ = 0;

  std::mutex drain_mutex_;
  guint drain_source_ = 0;
  guint dump_source_ = 0;
  std::string dump_path_;
};

}  // namespace veltrix::kelvo::client::posix
