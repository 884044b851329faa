#pragma once

#include <libnotify/notify.h>

#include <functional>
#include <string>

#include "tray/Desktop.h"

namespace veltrix::kelvo::tray::posix {

// Balloons as desktop notifications (org.freedesktop.Notifications through
// libnotify): urgency low for information, normal for warnings, critical
// for errors; 30 s on screen; one notification that each new balloon
// replaces, so that balloons never pile up. Failures (no notification
// server) are ignored. The desktop's thread only.
class Notifier {
 public:
  static constexpr int kTimeoutMs = 30000;

  explicit Notifier(const std::string& application);
  ~Notifier();
  Notifier(const Notifier&) = delete;
  Notifier& operator=(const Notifier&) = delete;

  void Show(Desktop::Balloon kind, const std::string& title, const std::string& text);
  void Clear();

  // Whether the notification server shows buttons (the "actions" capability).
  static bool ServerHasActions();
  // A notice of its own, apart from the balloons (which never replace it),
  // that stays until the user dismisses it, with one button labelled
  // `action` (also the notice's default action) that calls `chosen`.
  void ShowOffer(const std::string& title, const std::string& text, const std::string& action,
                 std::function<void()> chosen);

 private:
  static void OnAction(NotifyNotification* notification, char* action, gpointer self);

  NotifyNotification* notification_ = nullptr;
  bool shown_ = false;
  NotifyNotification* offer_ = nullptr;
  std::function<void()> offer_chosen_;
};

}  // namespace veltrix::kelvo::tray::posix
