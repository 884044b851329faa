#include "tray/posix/Notifier.h"

#include "utility/DebugLogger.h"

namespace veltrix::kelvo::tray::posix {

Notifier::Notifier(const std::string& application) {
  if (!notify_is_initted()) notify_init(application.c_str());
}

Notifier::~Notifier() {
  if (notification_ != nullptr) g_object_unref(notification_);
}

void Notifier::Show(Desktop::Balloon kind, const std::string& title, const std::string& text) {
  const char* icon = kind == Desktop::Balloon::kError     ? "dialog-error"
                     : kind == Desktop::Balloon::kWarning ? "dialog-warning"
                                                          : "dialog-information";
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
  shown_ = notify_notification_show(notification_, &error);
  if (error != nullptr) {
    utility::DebugLogger::Instance().Log(std::string("tray: notification not shown: ") + error->message);
    g_error_free(error);
  }
}

void Notifier::Clear() {
  if (notification_ == nullptr || !shown_) return;
  notify_notification_close(notification_, nullptr);
  shown_ = false;
}

}  // namespace veltrix::kelvo::tray::posix
