/*
 * Shows balloons through libnotify by reusing one NotifyNotification, so each Show updates the
 * same notice on the server. ShowOffer keeps a separate notice that never expires, whose button
 * calls a stored callback. notify_init runs once per process, however many Notifiers exist, and
 * the destructor releases both notices.
 */
#include "tray/posix/Notifier.h"

#include <string>

#include "system/DebugLogger.h"

namespace veltrix::kelvo::tray::posix {

Notifier::Notifier(const std::string& application) {
  if (!notify_is_initted()) notify_init(application.c_str());
}

Notifier::~Notifier() {
  if (notification_ != nullptr) g_object_unref(notification_);
  if (offer_ != nullptr) g_object_unref(offer_);
}

bool Notifier::ServerHasActions() {
  GList* capabilities = notify_get_server_caps();
  bool actions = false;
  for (GList* item = capabilities; item != nullptr; item = item->next) {
    // The server's capability strings are owned by the list and freed with it below. An empty
    // list, as with no server, gives false.
    if (std::string(static_cast<const char*>(item->data)) == "actions") actions = true;
  }
  g_list_free_full(capabilities, g_free);
  return actions;
}

void Notifier::ShowOffer(const std::string& title, const std::string& text, const std::string& action,
                         std::function<void()> chosen) {
  // Each offer is a new notification that replaces the reference to the previous one.
  // notification_ is not touched, so balloons and offers stay apart.
  if (offer_ != nullptr) g_object_unref(offer_);
  offer_chosen_ = std::move(chosen);
  offer_ = notify_notification_new(title.c_str(), text.c_str(), "dialog-information");
  notify_notification_set_urgency(offer_, NOTIFY_URGENCY_NORMAL);
  notify_notification_set_timeout(offer_, NOTIFY_EXPIRES_NEVER);
  notify_notification_set_hint(offer_, "desktop-entry", g_variant_new_string("kelvouser"));
  notify_notification_add_action(offer_, "open", action.c_str(), &Notifier::OnAction, this, nullptr);
  // The "default" action is the one a server fires for a click on the notice's body, so that click
  // also calls `chosen`.
  notify_notification_add_action(offer_, "default", action.c_str(), &Notifier::OnAction, this, nullptr);
  GError* error = nullptr;
  if (!notify_notification_show(offer_, &error) && error != nullptr) {
    system::DebugLogger::Instance().Log(std::string("tray: notice not shown: ") + error->message);
  }
  if (error != nullptr) g_error_free(error);
}

void Notifier::OnAction(NotifyNotification*, char* action, gpointer self) {
  system::DebugLogger::Instance().Log(std::string("tray: notice action \"") + action + "\" chosen");
  auto* notifier = static_cast<Notifier*>(self);
  // The callback may be empty when none was given.
  if (notifier->offer_chosen_) notifier->offer_chosen_();
}

void Notifier::Show(Desktop::Balloon kind, const std::string& title, const std::string& text) {
  const char* icon = kind == Desktop::Balloon::kError     ? "dialog-error"
                     : kind == Desktop::Balloon::kWarning ? "dialog-warning"
                                                          : "dialog-information";
  // An error maps to critical, a warning to normal and anything else to low, matching the icon
  // choice above.
  NotifyUrgency urgency = kind == Desktop::Balloon::kError     ? NOTIFY_URGENCY_CRITICAL
                          : kind == Desktop::Balloon::kWarning ? NOTIFY_URGENCY_NORMAL
                                                               : NOTIFY_URGENCY_LOW;
  if (notification_ == nullptr) {
    notification_ = notify_notification_new(title.c_str(), text.c_str(), icon);
  } else {
    // Same notification, so the server replaces what it shows.
    notify_notification_update(notification_, title.c_str(), text.c_str(), icon);
  }
  notify_notification_set_urgency(notification_, urgency);
  notify_notification_set_timeout(notification_, kTimeoutMs);
  notify_notification_set_hint(notification_, "desktop-entry", g_variant_new_string("kelvouser"));
  GError* error = nullptr;
  // Recorded so that Clear closes only a notification the server accepted.
  shown_ = notify_notification_show(notification_, &error);
  if (error != nullptr) {
    system::DebugLogger::Instance().Log(std::string("tray: notification not shown: ") + error->message);
    g_error_free(error);
  }
}

void Notifier::Clear() {
  if (notification_ == nullptr || !shown_) return;
  notify_notification_close(notification_, nullptr);
  shown_ = false;
}

}  // namespace veltrix::kelvo::tray::posix
