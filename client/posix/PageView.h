#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "client/PageBridge.h"

namespace veltrix::kelvo::client::posix {

// The web view that shows the pages: they are served from the program's
// resource bundle under the scheme "kelvo" (kelvo://ui/<file>), nothing is
// loaded from anywhere else, and a navigation to "local.html?" or
// "remote.html?" is handed to `on_request` and cancelled. Other navigations
// outside the scheme, and new windows, are refused. The view keeps no data
// on disk (an ephemeral data manager).
//
// GTK main thread only.
class PageView {
 public:
  using RequestHandler = std::function<void(const PageBridge::Request&)>;
  using LoadedHandler = std::function<void()>;
  // The web engine's process has ended on its own a second time within
  // kCrashWindowUs; the pages were not loaded again.
  using CrashHandler = std::function<void()>;

  static constexpr gint64 kCrashWindowUs = 60 * G_USEC_PER_SEC;

  static constexpr const char* kScheme = "kelvo";
  static constexpr const char* kMainPage = "kelvo://ui/main.html";

  // A web process that crashes (or is ended for its memory) is logged and
  // the pages are loaded again; `on_loaded` then runs again, and the owner
  // hands them their state anew. A second crash within kCrashWindowUs goes
  // to `on_repeated_crash` instead, which decides (Load to try again).
  PageView(RequestHandler on_request, LoadedHandler on_loaded, CrashHandler on_repeated_crash = {});
  ~PageView();
  PageView(const PageView&) = delete;
  PageView& operator=(const PageView&) = delete;

  GtkWidget* Widget() { return GTK_WIDGET(view_); }
  // A new view (floating) for plain documents on the same engine context,
  // so that it starts no second network process: no script, the same
  // features off, and none of this view's handlers.
  WebKitWebView* NewPlainView();
  WebKitWebView* View() { return view_; }
  void Load(const std::string& uri = kMainPage);
  // Whether the main page has finished loading (the data pool is there).
  bool IsLoaded() const { return loaded_; }

  // Runs `script` in the main frame; `done` (may be empty) receives the
  // result as a string, or nothing on an exception.
  void Evaluate(const std::string& script, std::function<void(bool ok, const std::string& result)> done = {});

  // The resource bundle's path of a page file ("/com/ambervale/kelvo/pages/x.html").
  static std::string ResourcePath(const std::string& uri_path);
  static const char* MimeType(const std::string& path);

 private:
  static void ServeScheme(WebKitURISchemeRequest* request, gpointer self);
  static gboolean OnDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer self);
  static void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void OnWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self);

  RequestHandler on_request_;
  LoadedHandler on_loaded_;
  CrashHandler on_repeated_crash_;
  gint64 last_crash_us_ = 0;  // monotonic; 0: none yet
  WebKitWebContext* context_ = nullptr;
  WebKitWebView* view_ = nullptr;
  bool loaded_ = false;
};

}  // namespace veltrix::kelvo::client::posix
