/*
 * Hosts the pages in an undecorated, fixed-size, shaped GTK window and carries documents both ways
 * between the pages and the daemon link. Requests from the page view go to the link when they are
 * remote, or are parsed into local window commands. Documents from the link arrive on another
 * thread; Update only schedules an idle callback, and the main thread drains them. Anything meant
 * for the pages before they finish loading waits in pending_ and is flushed, in order, by
 * OnPagesLoaded. An optional timer writes the text of every frame to the file that the dump
 * environment variable names.
 */
#include "client/posix/WindowHost.h"

#include <clocale>
#include <cstdlib>

#include "client/HelpFiles.h"
#include "client/LocaleTag.h"
#include "client/WindowShape.h"
#include "protocol/RequestBuilder.h"
#include "system/posix/Syscall.h"
#include "usersettings/AtomicWrite.h"
#include "usersettings/DisplaySettings.h"
#include "translation/LanguageFiles.h"
#include "translation/ProductNames.h"

namespace veltrix::kelvo::client::posix {
namespace {

namespace sys = veltrix::system::posix::sys;

// What the test harness and the benchmarks read: the text of every frame.
constexpr const char* kDumpScript = R"JS(
(function () {
  var out = [];
  function walk(w, name) {
    try {
      var d = w.document;
      out.push('== ' + name + ' [' + d.title + ']\n' + (d.body ? d.body.innerText : ''));
      for (var i = 0; i < w.frames.length; i++) walk(w.frames[i], name + '/' + i);
    } catch (e) {}
  }
  walk(window, 'top');
  return out.join('\n');
})())JS";

}  // namespace

// Builds the window at the full layout; the size request equals the default size, so the window
// cannot be shrunk below it, and resizing is switched off.
WindowHost::WindowHost(GtkApplication* application, DaemonLink& link) : application_(application), link_(link) {
  window_ = gtk_application_window_new(application_);
  gtk_window_set_title(GTK_WINDOW(window_), ui::ProductNames::kFullName);
  gtk_window_set_decorated(GTK_WINDOW(window_), FALSE);
  gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
  // The launcher's icon (icons/com.ambervale.Kelvo.svg, rendered at 128 px
  // into the bundle): a picture, so that no SVG renderer is loaded for it.
  if (GdkPixbuf* icon = gdk_pixbuf_new_from_resource("/com/ambervale/kelvo/pages/window_icon.png", nullptr)) {
    // When the resource is missing, the window keeps no icon and construction goes on.
    gtk_window_set_icon(GTK_WINDOW(window_), icon);
    g_object_unref(icon);
  }
  gtk_window_set_default_size(GTK_WINDOW(window_), WindowShape::kFullWidth, WindowShape::kFullHeight);
  gtk_widget_set_size_request(window_, WindowShape::kFullWidth, WindowShape::kFullHeight);
  // The shape is applied at once so that the window never appears as a plain rectangle before the
  // first layout change.
  ApplyShape(WindowShape::kFullWidth, WindowShape::kFullHeight);

  // The view takes three callbacks: one for page requests, one for page-load completion, and one
  // called when the page display has crashed repeatedly.
  view_ = std::make_unique<PageView>(
      [this](const PageBridge::Request& request) {
        // Remote requests go to the daemon unchanged; every other kind is a document of local
        // commands for this window.
        if (request.kind == PageBridge::Kind::kRemote) {
          link_.Send(request.document);
        } else {
          HandleLocal(request.document);
        }
      },
      [this] { OnPagesLoaded(); }, [this] { OnRepeatedCrash(); });
  gtk_container_add(GTK_CONTAINER(window_), view_->Widget());

  // The native texts follow the pages' language.
  language_file_ = ui::LanguageFiles::Find("kelvo", ui::DisplaySettings::Load().language);
  // Without a language file the translation stays empty and OnPagesLoaded sends no translation
  // script.
  if (!language_file_.empty()) translation_.Load(language_file_);
  // The dump timer runs only when this variable is set; its value is the output path.
  if (const char* dump = std::getenv("AMBERVALE_KELVO_DUMP")) dump_path_ = dump;
}

WindowHost::~WindowHost() {
  {
    // The lock matches Update, which may run on the link's thread at the same moment and set
    // drain_source_.
    std::lock_guard<std::mutex> lock(drain_mutex_);
    if (drain_source_ != 0) g_source_remove(drain_source_);
    drain_source_ = 0;
  }
  // The dump timer holds this object as its data, so it must go before the object does.
  if (dump_source_ != 0) g_source_remove(dump_source_);
}

void WindowHost::Show(int start_command) {
  // Loading starts before the start page is queued; that page cannot be evaluated yet, so it goes
  // straight into pending_ for OnPagesLoaded.
  view_->Load();
  std::string page = WindowShape::PageDocument(start_command);
  // An empty document means the start command names no page; nothing is queued.
  if (!page.empty()) pending_.push_back(page);
  gtk_widget_show_all(window_);
  StartDumpTimer();
}

void WindowHost::Present(int start_command) {
  std::string page = WindowShape::PageDocument(start_command);
  // Unlike Show, this goes through DeliverToPages, which evaluates at once when the pages are
  // already loaded and queues otherwise.
  if (!page.empty()) DeliverToPages(page);
  gtk_window_deiconify(GTK_WINDOW(window_));
  gtk_window_present(GTK_WINDOW(window_));
}

void WindowHost::ApplyShape(int width, int height) {
  cairo_region_t* region = cairo_region_create();
  for (const auto& r : WindowShape::Outline(width, height)) {
    cairo_rectangle_int_t rect{r.x, r.y, r.width, r.height};
    cairo_region_union_rectangle(region, &rect);
  }
  // The same region serves as both the visible shape and the input shape, so clicks outside the
  // rounded outline do not reach this window.
  gtk_widget_shape_combine_region(window_, region);
  gtk_widget_input_shape_combine_region(window_, region);
  cairo_region_destroy(region);
  // The region is destroyed only after both shape calls have used it.
  gtk_widget_queue_resize(window_);
}

void WindowHost::Update(utility::Subject*) {
  std::lock_guard<std::mutex> lock(drain_mutex_);
  // At most one idle source is outstanding; further notifications before it runs add nothing,
  // because one drain takes every document waiting in the link.
  if (drain_source_ == 0) drain_source_ = g_idle_add(&WindowHost::DrainOnMainThread, this);
}

// static
gboolean WindowHost::DrainOnMainThread(gpointer self) {
  auto* host = static_cast<WindowHost*>(self);
  {
    std::lock_guard<std::mutex> lock(host->drain_mutex_);
    // Cleared before draining, so an Update that arrives during Drain schedules a fresh idle
    // callback rather than being lost.
    host->drain_source_ = 0;
  }
  host->Drain();
  return G_SOURCE_REMOVE;
}

void WindowHost::Drain() {
  // Documents are delivered in the order the link hands them over.
  for (const auto& document : link_.TakeDelivered()) DeliverToPages(document);
}

void WindowHost::DeliverToPages(const std::string& document) {
  // Before the pages are loaded, documents wait in pending_; OnPagesLoaded delivers them in
  // arrival order.
  if (!view_->IsLoaded()) {
    pending_.push_back(document);
    return;
  }
  // The document is wrapped in a script and run in the page view.
  view_->Evaluate(PageBridge::MessageScript(document));
}

void WindowHost::OnPagesLoaded() {
  if (!language_file_.empty()) {
    auto text = sys::ReadFile(language_file_);
    // The translation runs before any queued document, so the pages already speak the chosen
    // language when they handle the first one; a file that cannot be read is skipped silently.
    if (text.ok()) view_->Evaluate(PageBridge::TranslateScript(text.value));
  }
  std::vector<std::string> pending;
  // Swapping empties pending_ first, so DeliverToPages never adds to the vector being iterated,
  // even if the view reports itself as not loaded.
  pending.swap(pending_);
  for (const auto& document : pending) DeliverToPages(document);
  // What only the program knows: its version, for the About page.
  // and the locale by which the pages write times, dates and numbers.
  const char* locale = std::setlocale(LC_TIME, nullptr);
  // An unset locale becomes an empty string before conversion to a tag.
  DeliverToPages(std::string("<poll><about><version>") + AMBERVALE_VERSION + "</version></about><locale>" +
                 LocaleTag::FromPosix(locale ? locale : "") + "</locale></poll>");
  // Only later loads (for example "Show Again" after a crash) ask the link to resend the page
  // data; the first load receives it in the normal way.
  if (loaded_once_) link_.RefreshPages();
  loaded_once_ = true;
}

void WindowHost::OnRepeatedCrash() {
  GtkWidget* dialog = gtk_message_dialog_new(
      GTK_WINDOW(window_), GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE, "%s",
      translation_.Translate("The window's display stopped twice within a minute.").c_str());
  gtk_message_dialog_format_secondary_text(
      GTK_MESSAGE_DIALOG(dialog), "%s",
      translation_.Translate("Protection goes on in the service. Show the window again, or close it and start it later.")
          .c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), translation_.Translate("Close").c_str(), GTK_RESPONSE_CLOSE);
  gtk_dialog_add_button(GTK_DIALOG(dialog), translation_.Translate("Show Again").c_str(), GTK_RESPONSE_ACCEPT);
  gtk_window_set_title(GTK_WINDOW(dialog), ui::ProductNames::kFullName);
  // Runs a nested main loop until the user answers; closing the dialog any way other than "Show
  // Again" counts as Close.
  int answer = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  if (answer == GTK_RESPONSE_ACCEPT) {
    view_->Load();
  } else {
    // Destroying the only window ends the application.
    gtk_widget_destroy(window_);  // the application ends with its last window
  }
}

void WindowHost::HandleLocal(const std::string& document) {
  // Reset for each local document, so a restore_move affects SetLayout only within the same
  // document.
  restored_ = false;
  for (const auto& command : LocalCommand::Parse(document)) Run(command);
}

void WindowHost::SetLayout(bool small) {
  small_ = small;
  int width = small ? WindowShape::kSmallWidth : WindowShape::kFullWidth;
  int height = small ? WindowShape::kSmallHeight : WindowShape::kFullHeight;
  gtk_widget_set_size_request(window_, width, height);
  gtk_window_resize(GTK_WINDOW(window_), width, height);
  ApplyShape(width, height);
  std::string preference = "<preference>";
  if (small) {
    preference += "<layout>concise</layout>";
  } else {
    // A move in the same document may not have reached the window manager
    // yet: its position is the one to keep.
    int x = restored_x_, y = restored_y_;
    // Without a restore_move earlier in this document, the window manager's current position is
    // reported instead.
    if (!restored_) gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
    preference += "<position><x>" + std::to_string(x) + "</x><y>" + std::to_string(y) +
                  "</y></position><layout>normal</layout>";
  }
  // The small layout saves no position; the full layout saves position and layout together.
  link_.UpdatePreference(preference + "</preference>");
}

void WindowHost::Run(const LocalCommand& command) {
  using Type = LocalCommand::Type;
  switch (command.type) {
    case Type::kMove: {
      GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(window_));
      GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
      int x = 0, y = 0;
      if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
      // Starts a window-manager move with button 1 at the pointer's screen position; when no
      // pointer device exists, the move starts at 0,0.
      gtk_window_begin_move_drag(GTK_WINDOW(window_), 1, x, y, GDK_CURRENT_TIME);
      break;
    }
    case Type::kRestoreMove:
      restored_ = true;
      restored_x_ = static_cast<int>(command.x);
      restored_y_ = static_cast<int>(command.y);
      // Remembered so that a following extend in the same document saves this position instead of
      // querying one the window manager may not have applied yet.
      gtk_window_move(GTK_WINDOW(window_), restored_x_, restored_y_);
      break;
    case Type::kMinimize:
      gtk_window_iconify(GTK_WINDOW(window_));
      break;
    case Type::kClose:
      gtk_widget_destroy(window_);  // the application ends with its last window
      break;
    case Type::kExtend:
      // Any text other than "small" selects the full layout.
      SetLayout(command.text == "small");
      break;
    case Type::kOnlineHelp:
      OpenHelp(command.text);
      break;
    case Type::kHibernate:
      AskHibernate(command.text);
      break;
    case Type::kPreference:
      link_.UpdatePreference(command.text);
      break;
  }
}

void WindowHost::AskHibernate(const std::string& text) {
  GtkWidget* dialog = gtk_message_dialog_new(
      GTK_WINDOW(window_), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_OK_CANCEL, "%s",
      translation_
          .Translate("The Hibernation is detected disabled. Power problems may cause the data loss on your computer. "
                     "Do you want to enable the hibernation?")
          .c_str());
  gtk_message_dialog_format_secondary_text(
      GTK_MESSAGE_DIALOG(dialog), "%s",
      translation_.Translate("It is recommended that you enable hibernation to preserve all data.").c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), translation_.Translate("Confirm Hibernation Enabling").c_str());
  int answer = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  if (answer != GTK_RESPONSE_OK) return;
  // Only OK sends a request; the text "enable" asks to enable hibernation, and any other text asks
  // to disable it.
  link_.Send(protocol::RequestBuilder::PushHibernate(text == "enable"));
}

void WindowHost::OpenHelp(const std::string& function) {
  std::string topic = LocalCommand::HelpTopic(function);
  // An unknown or empty function falls back to the overview topic.
  if (topic.empty()) topic = "overview.htm";
  std::string path = HelpFiles::Find(topic);
  if (path.empty()) {
    g_printerr("kelvo: the help topic %s was not found\n", topic.c_str());
    ShowMessage(translation_.Translate("The help topics were not found."),
                translation_.Translate("They belong beside the program (help) or in /usr/share/ambervale/help."));
    return;
  }
  char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  // A path that cannot be turned into a URI ends here without any message.
  if (uri == nullptr) return;
  // Without a program for web pages the desktop's launcher can only fail,
  // and may first wait long on the file-system services of the session:
  // the window shows the topic itself at once.
  GAppInfo* viewer = g_app_info_get_default_for_type("text/html", FALSE);
  GError* error = nullptr;
  // With no default HTML viewer, the URI is not handed to the desktop at all, and error stays
  // null; the log then says that no program opens web pages.
  if (viewer == nullptr || !gtk_show_uri_on_window(GTK_WINDOW(window_), uri, GDK_CURRENT_TIME, &error)) {
    g_printerr("kelvo: %s; showing the help in a window of its own\n",
               error ? error->message : "no program opens web pages");
    ShowHelpWindow(uri);
  }
  if (viewer) g_object_unref(viewer);
  if (error) g_error_free(error);
  g_free(uri);
}

void WindowHost::ShowMessage(const std::string& text, const std::string& detail) {
  GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(window_), GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_CLOSE,
                                             "%s", text.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", detail.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), ui::ProductNames::kFullName);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

void WindowHost::ShowHelpWindow(const std::string& uri) {
  // The help window is created once and reused; its destroy handler clears both pointers, so the
  // next call builds a new one.
  if (help_window_ == nullptr) {
    help_window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(help_window_), translation_.Translate("Help").c_str());
    gtk_window_set_transient_for(GTK_WINDOW(help_window_), GTK_WINDOW(window_));
    gtk_window_set_default_size(GTK_WINDOW(help_window_), 720, 560);
    help_view_ = view_->NewPlainView();  // the topics are plain pages
    // Only the help topics: links go from topic to topic.
    g_signal_connect(help_view_, "decide-policy",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer) -> gboolean {
                       // Only navigation decisions are filtered; returning FALSE leaves the rest
                       // to the default handling.
                       if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
                       auto* action = webkit_navigation_policy_decision_get_navigation_action(
                           WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                       const char* target = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                       // Non-file targets are ignored, and returning TRUE marks the decision as
                       // taken.
                       if (target == nullptr || g_str_has_prefix(target, "file:") == FALSE) {
                         webkit_policy_decision_ignore(decision);
                         return TRUE;
                       }
                       return FALSE;
                     }),
                     nullptr);
    // The window's title is the topic's own, so that the user (and the task
    // bar) see which topic is open.
    g_signal_connect(help_view_, "notify::title", G_CALLBACK(+[](WebKitWebView* view, GParamSpec*, gpointer window) {
                       const char* title = webkit_web_view_get_title(view);
                       // An empty or missing title keeps the window's previous title.
                       if (title != nullptr && *title != '\0') gtk_window_set_title(GTK_WINDOW(window), title);
                     }),
                     help_window_);
    gtk_container_add(GTK_CONTAINER(help_window_), GTK_WIDGET(help_view_));
    // Clears the pointers, so a closed help window is never loaded into again.
    g_signal_connect(help_window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                       auto* host = static_cast<WindowHost*>(self);
                       host->help_window_ = nullptr;
                       host->help_view_ = nullptr;
                     }),
                     this);
  }
  webkit_web_view_load_uri(help_view_, uri.c_str());
  gtk_widget_show_all(help_window_);
  gtk_window_present(GTK_WINDOW(help_window_));
}

void WindowHost::StartDumpTimer() {
  // Starts at most one timer, and none without a dump path.
  if (dump_path_.empty() || dump_source_ != 0) return;
  dump_source_ = g_timeout_add(
      100,
      +[](gpointer data) -> gboolean {
        auto* host = static_cast<WindowHost*>(data);
        // Ticks before the pages are loaded do nothing, and the timer keeps running.
        if (!host->view_->IsLoaded()) return G_SOURCE_CONTINUE;
        host->view_->Evaluate(kDumpScript, [host](bool ok, const std::string& text) {
          // Runs every 100 ms; each successful result replaces the whole file through an atomic
          // write, so readers never see a half-written dump, and failed evaluations leave the last
          // dump in place.
          if (ok) ui::AtomicWrite::Write(host->dump_path_, text);
        });
        return G_SOURCE_CONTINUE;
      },
      this);
}

}  // namespace veltrix::kelvo::client::posix
