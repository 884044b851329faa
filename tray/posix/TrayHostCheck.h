#pragma once

#include <gio/gio.h>

#include <functional>

namespace veltrix::kelvo::tray::posix {

// Finds out, once and a little after the start, whether the desktop shows
// status items at all: a StatusNotifierWatcher on the session bus
// (org.kde.StatusNotifierWatcher) that says a host is registered. Without
// one (stock GNOME, for one) `no_host` is called, once. The desktop's
// thread only; the check is asynchronous and ends with the object.
class TrayHostCheck {
 public:
  static constexpr int kGraceMs = 3000;
  static constexpr int kCallTimeoutMs = 5000;

  // Starts the check `grace_ms` from now.
  explicit TrayHostCheck(std::function<void()> no_host, int grace_ms = kGraceMs);
  ~TrayHostCheck();
  TrayHostCheck(const TrayHostCheck&) = delete;
  TrayHostCheck& operator=(const TrayHostCheck&) = delete;

  // The check has ended either way (tests).
  bool IsDone() const { return done_; }
  bool HasHost() const { return has_host_; }

 private:
  static gboolean OnGraceOver(gpointer self);
  static void OnReply(GObject* source, GAsyncResult* result, gpointer self);
  void Conclude(bool has_host);

  std::function<void()> no_host_;
  guint timeout_ = 0;
  GCancellable* cancellable_ = nullptr;
  bool done_ = false;
  bool has_host_ = false;
};

}  // namespace veltrix::kelvo::tray::posix
