/*
 * Waits out a grace period on a GLib timeout, then asks the session bus asynchronously for the
 * watcher's IsStatusNotifierHostRegistered property, and Conclude records the outcome and calls
 * no_host when it is not a true boolean. A missing bus, a failed call or a non-boolean value all
 * count as no host, while a cancelled call concludes nothing. The timeout id and the cancellable
 * tie both pending steps to the object, so the destructor can stop whichever is still outstanding.
 */
#include "tray/posix/TrayHostCheck.h"

#include <string>

#include "system/DebugLogger.h"

namespace veltrix::kelvo::tray::posix {

TrayHostCheck::TrayHostCheck(std::function<void()> no_host, int grace_ms)
    : no_host_(std::move(no_host)), cancellable_(g_cancellable_new()) {
  timeout_ = g_timeout_add(static_cast<guint>(grace_ms), &TrayHostCheck::OnGraceOver, this);
}

TrayHostCheck::~TrayHostCheck() {
  // Zero means the timeout already fired, because OnGraceOver clears the id, so only a live source
  // is removed.
  if (timeout_ != 0) g_source_remove(timeout_);
  // A reply still under way finds the call cancelled and this object gone.
  g_cancellable_cancel(cancellable_);
  g_object_unref(cancellable_);
}

gboolean TrayHostCheck::OnGraceOver(gpointer data) {
  auto* self = static_cast<TrayHostCheck*>(data);
  // Cleared first because returning G_SOURCE_REMOVE ends the source, and the destructor must not
  // remove it a second time.
  self->timeout_ = 0;
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    if (error != nullptr) g_error_free(error);
    self->Conclude(false);
    return G_SOURCE_REMOVE;
  }
  // The call fails when no watcher owns the name.
  g_dbus_connection_call(bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                         "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "IsStatusNotifierHostRegistered"),
                         G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, self->cancellable_,
                         &TrayHostCheck::OnReply, self);
  g_object_unref(bus);
  return G_SOURCE_REMOVE;
}

void TrayHostCheck::OnReply(GObject* source, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply == nullptr) {
    // Cancellation comes only from the destructor, so the object may already be gone; in that case
    // nothing touches data.
    const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    if (!cancelled) {
      system::DebugLogger::Instance().Log(std::string("tray: no status item watcher: ") + error->message);
    }
    g_error_free(error);
    if (!cancelled) static_cast<TrayHostCheck*>(data)->Conclude(false);
    return;
  }
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  // A value that is not a boolean counts as no host, just as false does.
  const bool registered = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
  g_variant_unref(value);
  g_variant_unref(reply);
  static_cast<TrayHostCheck*>(data)->Conclude(registered);
}

void TrayHostCheck::Conclude(bool has_host) {
  done_ = true;
  has_host_ = has_host;
  system::DebugLogger::Instance().Log(has_host ? "tray: a tray host is registered"
                                                : "tray: no tray host is registered");
  if (!has_host && no_host_) no_host_();
}

}  // namespace veltrix::kelvo::tray::posix
