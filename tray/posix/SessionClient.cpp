/*
 * Registers the tray with org.gnome.SessionManager over the session bus and follows the signals
 * for its client. The constructor works in order: it gets the bus, calls RegisterClient, keeps the
 * returned object path and subscribes to signals on that path. Any failure stops it there and
 * leaves the client unregistered. client_path_ is the shared state: non-empty means registered,
 * Unregister empties it, and OnSignal ignores signals once it is empty or once ending_ is set.
 */
#include "tray/posix/SessionClient.h"

#include "system/DebugLogger.h"

namespace veltrix::kelvo::tray::posix {

namespace {

constexpr char kManagerPath[] = "/org/gnome/SessionManager";
constexpr char kManagerInterface[] = "org.gnome.SessionManager";
constexpr char kClientInterface[] = "org.gnome.SessionManager.ClientPrivate";
// The session manager waits some seconds for answers; ours come at once.
constexpr int kCallTimeoutMs = 5000;

void Log(const std::string& text) { system::DebugLogger::Instance().Log("tray: " + text); }

}  // namespace

SessionClient::SessionClient(const std::string& app_id, const std::string& startup_id, std::function<void()> ended)
    : ended_(std::move(ended)) {
  GError* error = nullptr;
  bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus_ == nullptr) {
    Log(std::string("no session bus, no session manager: ") + (error != nullptr ? error->message : "?"));
    g_clear_error(&error);
    return;
  }
  GVariant* reply = nullptr;
  const std::string failure =
      Call(kManagerPath, kManagerInterface, "RegisterClient",
           g_variant_new("(ss)", app_id.c_str(), startup_id.c_str()), G_VARIANT_TYPE("(o)"), &reply);
  if (!failure.empty()) {
    Log("no session manager (" + failure + "); the end of the session comes as a signal");
    return;
  }
  const gchar* path = nullptr;
  // "&o" borrows the string from reply, so it is copied into client_path_ before reply is
  // released.
  g_variant_get(reply, "(&o)", &path);
  client_path_ = path;
  g_variant_unref(reply);
  subscription_ = g_dbus_connection_signal_subscribe(bus_, kBusName, kClientInterface, nullptr, client_path_.c_str(),
                                                     nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &SessionClient::OnSignal,
                                                     this, nullptr);
  Log("registered with the session manager as " + client_path_);
}

SessionClient::~SessionClient() {
  if (subscription_ != 0) g_dbus_connection_signal_unsubscribe(bus_, subscription_);
  Unregister();
  if (bus_ != nullptr) g_object_unref(bus_);
}

std::string SessionClient::Call(const char* path, const char* interface, const char* method,
                                GVariant* arguments, const GVariantType* reply_type, GVariant** reply) {
  GError* error = nullptr;
  GVariant* result = g_dbus_connection_call_sync(bus_, kBusName, path, interface, method, arguments, reply_type,
                                                 G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, &error);
  if (result == nullptr) {
    std::string failure = std::string(method) + ": " + (error != nullptr ? error->message : "failed");
    g_clear_error(&error);
    return failure;
  }
  if (reply != nullptr) {
    *reply = result;
  } else {
    g_variant_unref(result);
  }
  return "";
}

void SessionClient::Respond(bool ok) {
  std::string failure = Call(client_path_.c_str(), kClientInterface, "EndSessionResponse",
                             g_variant_new("(bs)", ok, ""), nullptr, nullptr);
  if (!failure.empty()) Log("session manager: " + failure);
}

void SessionClient::Unregister() {
  if (client_path_.empty()) return;
  std::string failure = Call(kManagerPath, kManagerInterface, "UnregisterClient",
                             g_variant_new("(o)", client_path_.c_str()), nullptr, nullptr);
  if (!failure.empty()) Log("session manager: " + failure);
  // Cleared even when the call failed, so unregistering is tried only once and later signals are
  // ignored.
  client_path_.clear();
}

// static
void SessionClient::OnSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                             GVariant*, gpointer data) {
  auto* self = static_cast<SessionClient*>(data);
  const std::string name = signal;
  if (self->ending_ || self->client_path_.empty()) return;
  if (name == "QueryEndSession") {
    Log("the session manager asks whether the session may end: yes");
    self->Respond(true);
  } else if (name == "CancelEndSession") {
    Log("the session manager cancelled the end of the session");
  } else if (name == "EndSession" || name == "Stop") {
    Log("the session manager ends the session (" + name + ")");
    // Set first, so any signal that arrives during the calls below or inside ended_ is ignored.
    self->ending_ = true;
    // Only EndSession gets an EndSessionResponse; Stop is acted on without one.
    if (name == "EndSession") self->Respond(true);
    // Gone from the session manager's list before we exit: it waits for no
    // more answers from us.
    self->Unregister();
    self->ended_();
  }
}

}  // namespace veltrix::kelvo::tray::posix
