#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>

#include "tray/Countdown.h"

namespace veltrix::kelvo::tray::posix {

// The countdown dialog: a small window above all others, centred on the
// screen, with the countdown's text, its progress bar and the buttons OK
// and Cancel. It advances every 500 ms and closes itself when the bar is
// full. OK, Enter on OK, Escape and the window's close button close it;
// Cancel (or Enter on Cancel) reports the cancel once and closes it. Every
// way of closing reports the close once. The desktop's thread only.
class CountdownWindow {
 public:
  struct Callbacks {
    std::function<void()> cancelled;
    std::function<void()> closed;
  };

  CountdownWindow(const Alert& alert, const Translator& translator, Callbacks callbacks);
  // Closes the window if it is still open (reporting the close).
  ~CountdownWindow();
  CountdownWindow(const CountdownWindow&) = delete;
  CountdownWindow& operator=(const CountdownWindow&) = delete;

  void Close();
  bool IsOpen() const { return window_ != nullptr; }
  GtkWidget* GetWindow() const { return window_; }
  GtkWidget* GetOkButton() const { return ok_; }
  GtkWidget* GetCancelButton() const { return cancel_; }
  const Countdown& GetCountdown() const { return countdown_; }

 private:
  void Refresh();
  static gboolean OnStep(gpointer self);
  static void OnOk(GtkButton* button, gpointer self);
  static void OnCancel(GtkButton* button, gpointer self);
  static gboolean OnKey(GtkWidget* widget, GdkEventKey* event, gpointer self);
  static void OnDestroy(GtkWidget* widget, gpointer self);

  Countdown countdown_;
  Callbacks callbacks_;
  GtkWidget* window_ = nullptr;
  GtkWidget* text_ = nullptr;
  GtkWidget* bar_ = nullptr;
  GtkWidget* ok_ = nullptr;
  GtkWidget* cancel_ = nullptr;
  guint step_source_ = 0;
  bool cancelled_ = false;
};

}  // namespace veltrix::kelvo::tray::posix
