#include "client/posix/PageView.h"

#include <cstring>

namespace veltrix::kelvo::client::posix {
namespace {

constexpr const char* kPrefix = "kelvo://ui/";

struct EvaluateCall {
  std::function<void(bool, const std::string&)> done;
};

void OnEvaluated(GObject* object, GAsyncResult* result, gpointer data) {
  auto* call = static_cast<EvaluateCall*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(object), result, &error);
  if (call->done) {
    if (value == nullptr) {
      call->done(false, error ? error->message : "");
    } else {
      char* text = jsc_value_is_undefined(value) || jsc_value_is_null(value) ? nullptr : jsc_value_to_string(value);
      call->done(true, text ? text : "");
      g_free(text);
    }
  }
  if (value) g_object_unref(value);
  if (error) g_error_free(error);
  delete call;
}

// What the pages use of the engine, and nothing more: no WebGL, media,
// audio, storage of their own, page cache or developer tools, and painting
// by the CPU (the pages are small and mostly still).
void SetLeanSettings(WebKitSettings* settings) {
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_page_cache(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_webaudio(settings, FALSE);
  webkit_settings_set_enable_webgl(settings, FALSE);
  webkit_settings_set_enable_media(settings, FALSE);
  webkit_settings_set_enable_html5_local_storage(settings, FALSE);
  webkit_settings_set_enable_html5_database(settings, FALSE);
  webkit_settings_set_enable_media_stream(settings, FALSE);
  webkit_settings_set_enable_webrtc(settings, FALSE);
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

// libglvnd's list of EGL vendors. Naming a file that is no vendor's leaves
// the process without an EGL implementation.
constexpr const char* kEglVendors = "__EGL_VENDOR_LIBRARY_FILENAMES";

// The web context, made without an EGL display in this process. Making a
// context opens one to learn which GPU buffers the web process could share
// with the window; the pages are painted by the CPU and arrive in shared
// memory, so the display would only load the GL driver (with Mesa's,
// LLVM: some 20 MB a process) and nothing would use it. The web process
// needs a display of its own (it ends without one) and inherits this
// process's environment when it starts at the first load, so the vendor list
// is restored as soon as the context exists. Main thread, before kelvo's
// own threads start and before any page is loaded.
WebKitWebContext* NewContextWithoutGl(WebKitWebsiteDataManager* data, WebKitMemoryPressureSettings* pressure) {
  const char* previous = g_getenv(kEglVendors);
  std::string kept = previous ? previous : "";
  g_setenv(kEglVendors, "/dev/null", TRUE);
  auto* context = WEBKIT_WEB_CONTEXT(
      g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data, "memory-pressure-settings", pressure, nullptr));
  if (previous) {
    g_setenv(kEglVendors, kept.c_str(), TRUE);
  } else {
    g_unsetenv(kEglVendors);
  }
  return context;
}

}  // namespace

PageView::PageView(RequestHandler on_request, LoadedHandler on_loaded, CrashHandler on_repeated_crash)
    : on_request_(std::move(on_request)),
      on_loaded_(std::move(on_loaded)),
      on_repeated_crash_(std::move(on_repeated_crash)) {
  // Memory: the pages are a few small documents with little script. The
  // script interpreter suffices (the JIT's code and profiling cost memory for
  // nothing here; a variable the user set is left alone), and the engine
  // releases its caches early (at a third and half of 96 MB).
  g_setenv("JSC_useJIT", "0", FALSE);
  WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(pressure, 96);
  webkit_memory_pressure_settings_set_conservative_threshold(pressure, 0.33);
  webkit_memory_pressure_settings_set_strict_threshold(pressure, 0.5);
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
  context_ = NewContextWithoutGl(data, pressure);
  webkit_memory_pressure_settings_free(pressure);
  g_object_unref(data);
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(context_, kScheme, &PageView::ServeScheme, this, nullptr);
  // Pages of the scheme may reach each other's frames (one origin) but
  // nothing else: the scheme is local, and the view refuses other loads.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, nullptr));
  g_object_ref_sink(view_);
  SetLeanSettings(webkit_web_view_get_settings(view_));
  // The pages have their own menus; the browser's would offer "reload" and
  // "back", which make no sense here.
  g_signal_connect(view_, "context-menu", G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                                         WebKitHitTestResult*, gpointer) -> gboolean { return TRUE; }),
                   nullptr);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&PageView::OnDecidePolicy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(&PageView::OnLoadChanged), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&PageView::OnWebProcessTerminated), this);
}

WebKitWebView* PageView::NewPlainView() {
  WebKitSettings* settings = webkit_settings_new();
  SetLeanSettings(settings);
  webkit_settings_set_enable_javascript(settings, FALSE);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "settings", settings, nullptr));
  g_object_unref(settings);
  return view;
}

PageView::~PageView() {
  g_signal_handlers_disconnect_by_data(view_, this);
  g_object_unref(view_);
  g_object_unref(context_);
}

void PageView::Load(const std::string& uri) {
  loaded_ = false;
  webkit_web_view_load_uri(view_, uri.c_str());
}

void PageView::Evaluate(const std::string& script, std::function<void(bool, const std::string&)> done) {
  auto* call = new EvaluateCall{std::move(done)};
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, &OnEvaluated, call);
}

// static
std::string PageView::ResourcePath(const std::string& uri_path) {
  std::string path = uri_path;
  if (path.empty() || path == "/") path = "/main.html";
  if (path.find("..") != std::string::npos) return {};
  return "/com/ambervale/kelvo/pages" + path;
}

// static
const char* PageView::MimeType(const std::string& path) {
  auto ends = [&](const char* suffix) {
    std::size_t n = std::strlen(suffix);
    return path.size() >= n && path.compare(path.size() - n, n, suffix) == 0;
  };
  if (ends(".html")) return "text/html";
  if (ends(".js")) return "text/javascript";
  if (ends(".css")) return "text/css";
  if (ends(".svg")) return "image/svg+xml";
  if (ends(".png")) return "image/png";
  return "application/octet-stream";
}

// static
void PageView::ServeScheme(WebKitURISchemeRequest* request, gpointer) {
  std::string resource = ResourcePath(webkit_uri_scheme_request_get_path(request));
  GBytes* bytes = resource.empty() ? nullptr
                                   : g_resources_lookup_data(resource.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (bytes == nullptr) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no page %s", webkit_uri_scheme_request_get_path(request));
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  std::string type = MimeType(resource);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// static
gboolean PageView::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer data) {
  auto* self = static_cast<PageView*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    webkit_policy_decision_ignore(decision);  // new windows open nowhere
    return TRUE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string url = uri ? uri : "";
  if (url.rfind(kPrefix, 0) != 0 && url != "about:blank") {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (auto request = PageBridge::ParseNavigation(url)) {
    webkit_policy_decision_ignore(decision);
    if (self->on_request_) self->on_request_(*request);
    return TRUE;
  }
  webkit_policy_decision_use(decision);
  return TRUE;
}

// static
void PageView::OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<PageView*>(data);
  if (event != WEBKIT_LOAD_FINISHED) return;
  self->loaded_ = true;
  if (self->on_loaded_) self->on_loaded_();
}

// static
void PageView::OnWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* self = static_cast<PageView*>(data);
  self->loaded_ = false;
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;  // ended on purpose
  const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded its memory limit" : "crashed";
  gint64 now = g_get_monotonic_time();
  bool repeated = self->last_crash_us_ != 0 && now - self->last_crash_us_ < kCrashWindowUs;
  self->last_crash_us_ = now;
  if (repeated && self->on_repeated_crash_) {
    g_printerr("kelvo: the web engine %s again within a minute\n", why);
    self->on_repeated_crash_();
    return;
  }
  g_printerr("kelvo: the web engine %s; loading the pages again\n", why);
  self->Load();
}

}  // namespace veltrix::kelvo::client::posix
