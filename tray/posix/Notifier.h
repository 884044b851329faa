#pragma once

#include <libnotify/notify.h>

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

 private:
  NotifyNotification* notification_ = nullptr;
  bool shown_ = false;
};

}  // namespace veltrix::kelvo::tray::posix
