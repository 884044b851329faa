/*
 * Shows a GTK warning window that counts a shutdown down, using a Countdown made from the alert
 * and the translator, and redraws its text and progress bar on each timer step. OK, Escape, the
 * end of the countdown and the destructor all lead to Close, which destroys the window; OnDestroy
 * then removes the timer, clears window_ and runs the closed callback. Only Cancel also runs the
 * cancelled callback, once, before the window closes. The signal handlers hold this, so the
 * destructor destroys the window before the object goes away.
 */
#include "tray/posix/CountdownWindow.h"

#include <gdk/gdkkeysyms.h>

namespace veltrix::kelvo::tray::posix {

CountdownWindow::CountdownWindow(const Alert& alert, const Translator& translator, Callbacks callbacks)
    : countdown_(alert, translator), callbacks_(std::move(callbacks)) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, countdown_.GetTitle().c_str());
  gtk_window_set_keep_above(window, TRUE);
  gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(window, FALSE);
  gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_DIALOG);
  gtk_window_set_urgency_hint(window, TRUE);
  gtk_window_set_icon_name(window, "dialog-warning");
  gtk_window_set_default_size(window, 400, -1);

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_container_set_border_width(GTK_CONTAINER(box), 16);
  GtkWidget* top = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  GtkWidget* icon = gtk_image_new_from_icon_name("dialog-warning", GTK_ICON_SIZE_DIALOG);
  gtk_widget_set_valign(icon, GTK_ALIGN_START);
  text_ = gtk_label_new("");
  gtk_label_set_line_wrap(GTK_LABEL(text_), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(text_), 48);
  gtk_label_set_width_chars(GTK_LABEL(text_), 48);
  gtk_label_set_xalign(GTK_LABEL(text_), 0);
  gtk_label_set_yalign(GTK_LABEL(text_), 0);
  gtk_box_pack_start(GTK_BOX(top), icon, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(top), text_, TRUE, TRUE, 0);
  bar_ = gtk_progress_bar_new();
  GtkWidget* buttons = gtk_button_box_new(GTK_ORIENTATION_HORIZONTAL);
  gtk_button_box_set_layout(GTK_BUTTON_BOX(buttons), GTK_BUTTONBOX_CENTER);
  gtk_box_set_spacing(GTK_BOX(buttons), 12);
  ok_ = gtk_button_new_with_label(countdown_.GetOkLabel().c_str());
  cancel_ = gtk_button_new_with_label(countdown_.GetCancelLabel().c_str());
  gtk_widget_set_size_request(ok_, 90, -1);
  gtk_widget_set_size_request(cancel_, 90, -1);
  gtk_container_add(GTK_CONTAINER(buttons), ok_);
  gtk_container_add(GTK_CONTAINER(buttons), cancel_);
  gtk_box_pack_start(GTK_BOX(box), top, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(box), bar_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), buttons, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(window_), box);

  g_signal_connect(ok_, "clicked", G_CALLBACK(&CountdownWindow::OnOk), this);
  g_signal_connect(cancel_, "clicked", G_CALLBACK(&CountdownWindow::OnCancel), this);
  g_signal_connect(window_, "key-press-event", G_CALLBACK(&CountdownWindow::OnKey), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(&CountdownWindow::OnDestroy), this);

  // The label starts empty, so Refresh fills in the text and bar before the window is shown, and
  // the timer starts only once everything is built.
  Refresh();
  // Making OK the default lets Enter acknowledge, just like a click on OK.
  gtk_widget_set_can_default(ok_, TRUE);
  gtk_window_set_default(window, ok_);
  gtk_widget_show_all(window_);
  gtk_widget_grab_focus(ok_);
  gtk_window_present(window);
  step_source_ = g_timeout_add(Countdown::kStepMilliseconds, &CountdownWindow::OnStep, this);
}

CountdownWindow::~CountdownWindow() { Close(); }

void CountdownWindow::Close() {
  if (window_ != nullptr) gtk_widget_destroy(window_);  // OnDestroy reports and forgets it
}

void CountdownWindow::Refresh() {
  gtk_label_set_text(GTK_LABEL(text_), countdown_.GetText().c_str());
  // The cast makes the division fractional: position 15 of maximum 60 gives 0.25, where integer
  // division would give 0.
  gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(bar_),
                                static_cast<double>(countdown_.GetPosition()) / countdown_.GetMaximum());
}

gboolean CountdownWindow::OnStep(gpointer self) {
  auto* window = static_cast<CountdownWindow*>(self);
  bool going = window->countdown_.Step();
  window->Refresh();
  if (going) return G_SOURCE_CONTINUE;
  // Zeroing this first keeps OnDestroy, which runs inside Close, from removing the source a second
  // time.
  window->step_source_ = 0;  // removed by returning G_SOURCE_REMOVE
  window->Close();
  return G_SOURCE_REMOVE;
}

void CountdownWindow::OnOk(GtkButton*, gpointer self) { static_cast<CountdownWindow*>(self)->Close(); }

void CountdownWindow::OnCancel(GtkButton*, gpointer self) {
  auto* window = static_cast<CountdownWindow*>(self);
  // cancelled_ lets the cancelled callback run at most once, and it runs before Close, so it
  // always comes before closed.
  if (!window->cancelled_) {
    window->cancelled_ = true;
    if (window->callbacks_.cancelled) window->callbacks_.cancelled();
  }
  window->Close();
}

gboolean CountdownWindow::OnKey(GtkWidget*, GdkEventKey* event, gpointer self) {
  // Other keys return FALSE so GTK still handles them; Escape closes like OK, without cancelling,
  // and returning TRUE stops it there.
  if (event->keyval != GDK_KEY_Escape) return FALSE;
  static_cast<CountdownWindow*>(self)->Close();
  return TRUE;
}

void CountdownWindow::OnDestroy(GtkWidget*, gpointer self) {
  auto* window = static_cast<CountdownWindow*>(self);
  // The destroy signal can also come from the window manager closing the window, so the timer may
  // still be live here.
  if (window->step_source_ != 0) g_source_remove(window->step_source_);
  window->step_source_ = 0;
  window->window_ = nullptr;
  if (window->callbacks_.closed) window->callbacks_.closed();
}

}  // namespace veltrix::kelvo::tray::posix
