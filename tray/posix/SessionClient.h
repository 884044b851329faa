#pragma once

#include <gio/gio.h>

#include <functional>
#include <string>

namespace veltrix::kelvo::tray::posix {

// The tray as a client of the desktop's session manager
// (org.gnome.SessionManager on the session bus: GNOME, Cinnamon, MATE,
// Budgie, ...), so that the end of the session is announced instead of
// arriving as a plain SIGTERM. Registers at construction; answers every
// QueryEndSession at once with "ok" (the tray never holds up a logout; a
// shutdown countdown of the service goes on without it), and on EndSession
// (after answering) or Stop calls `ended`. Without a session manager on the
// bus it logs so once and does nothing more: the session's end then comes
// as a signal. GTK's own client (GtkApplication's "register-session") is
// not used because it exits through the application's main loop and needs
// a display, and the tray also runs without one.
// The desktop thread only (the thread that runs GLib's default main
// context); `ended` is called there.
class SessionClient {
 public:
  static constexpr char kBusName[] = "org.gnome.SessionManager";

  // `app_id`: the desktop file's name without ".desktop"; `startup_id`: what
  // the session manager passed in DESKTOP_AUTOSTART_ID, or empty.
  SessionClient(const std::string& app_id, const std::string& startup_id, std::function<void()> ended);
  // Unregisters when still registered.
  ~SessionClient();
  SessionClient(const SessionClient&) = delete;
  SessionClient& operator=(const SessionClient&) = delete;

  bool IsRegistered() const { return !client_path_.empty(); }
  const std::string& GetClientPath() const { return client_path_; }

 private:
  static void OnSignal(GDBusConnection* connection, const gchar* sender, const gchar* path, const gchar* interface,
                       const gchar* signal, GVariant* parameters, gpointer self);
  // Calls a method of the session manager and waits for its answer; empty
  // on success, else what failed.
  std::string Call(const char* path, const char* interface, const char* method, GVariant* arguments,
            const GVariantType* reply_type, GVariant** reply);
  void Respond(bool ok);
  void Unregister();

  std::function<void()> ended_;
  GDBusConnection* bus_ = nullptr;
  std::string client_path_;
  guint subscription_ = 0;
  bool ending_ = false;
};

}  // namespace veltrix::kelvo::tray::posix
