// A small text editor used to test docguard: closing its window with unsaved
// text raises a "save changes?" prompt as GTK applications do, either the
// GTK file chooser ("Save As": Cancel first, Save insensitive until a name
// is typed) or a question with Cancel first, then No and Yes, that saves to
// the file given on the command line.
//
//   docguard-testeditor --title T [--prompt name|yesno] [--file PATH]
//                       [--text TEXT] [--refuse] [--ready-fd N]
//                       [--events PATH] [--claim-pid N]
//
// --refuse ignores every close request. --ready-fd writes "ready\n" to N once
// the window shows. --events appends "close <monotonic ms>" to PATH for every
// close request. --claim-pid names another process in the window's
// _NET_WM_PID, as any X client may.

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <X11/Xatom.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Editor {
  GtkWidget* window = nullptr;
  GtkTextBuffer* buffer = nullptr;
  GtkWidget* prompt = nullptr;
  std::string prompt_kind = "name";
  std::string file;
  bool refuse = false;
  int ready_fd = -1;
  std::string events;
  long claim_pid = 0;
};

std::string Text(Editor& e) {
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(e.buffer, &start, &end);
  gchar* text = gtk_text_buffer_get_text(e.buffer, &start, &end, FALSE);
  std::string out = text;
  g_free(text);
  return out;
}

bool Save(Editor& e, const std::string& path) {
  if (path.empty()) return false;
  std::string text = Text(e);
  return g_file_set_contents(path.c_str(), text.c_str(), static_cast<gssize>(text.size()), nullptr);
}

void OnResponse(GtkDialog* dialog, gint response, gpointer data) {
  Editor& e = *static_cast<Editor*>(data);
  bool done = false;
  if (response == GTK_RESPONSE_ACCEPT) {
    gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    done = name != nullptr && Save(e, name);
    g_free(name);
  } else if (response == GTK_RESPONSE_YES) {
    done = Save(e, e.file);
  } else if (response == GTK_RESPONSE_NO) {
    done = true;
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
  e.prompt = nullptr;
  if (done) gtk_main_quit();
}

GtkWidget* NamePrompt(Editor& e) {
  GtkWidget* dialog = gtk_file_chooser_dialog_new("Save As", GTK_WINDOW(e.window), GTK_FILE_CHOOSER_ACTION_SAVE,
                                                  "_Cancel", GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT,
                                                  nullptr);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), TRUE);
  // Like the chooser with an empty name: Save takes nothing until a name is
  // typed, and only a moment after (the chooser checks the name first).
  GtkWidget* save = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_widget_set_sensitive(save, FALSE);
  guint timer = g_timeout_add(
      100,
      [](gpointer data) -> gboolean {
        auto* dialog = GTK_DIALOG(data);
        gchar* name = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(dialog));
        bool named = name != nullptr && *name != '\0';
        g_free(name);
        gtk_widget_set_sensitive(gtk_dialog_get_widget_for_response(dialog, GTK_RESPONSE_ACCEPT), named);
        return G_SOURCE_CONTINUE;
      },
      dialog);
  g_object_set_data(G_OBJECT(dialog), "timer", GUINT_TO_POINTER(timer));
  g_signal_connect(dialog, "destroy", G_CALLBACK(+[](GtkWidget* w, gpointer) {
                     g_source_remove(GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(w), "timer")));
                   }),
                   nullptr);
  gtk_widget_show_all(dialog);
  return dialog;
}

GtkWidget* YesNoPrompt(Editor& e) {
  GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(e.window), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                             GTK_BUTTONS_NONE, "Save the changes to \"%s\"?", e.file.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), "Save changes?");
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Cancel", GTK_RESPONSE_CANCEL, "_No", GTK_RESPONSE_NO, "_Yes",
                         GTK_RESPONSE_YES, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_YES);
  gtk_widget_show_all(dialog);
  return dialog;
}

gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
  Editor& e = *static_cast<Editor*>(data);
  if (!e.events.empty()) {
    std::string line = "close " + std::to_string(g_get_monotonic_time() / 1000) + "\n";
    FILE* f = std::fopen(e.events.c_str(), "a");
    if (f != nullptr) {
      std::fputs(line.c_str(), f);
      std::fclose(f);
    }
  }
  if (e.refuse) return TRUE;
  if (e.prompt != nullptr) {  // one prompt at a time
    gtk_window_present(GTK_WINDOW(e.prompt));
    return TRUE;
  }
  if (!gtk_text_buffer_get_modified(e.buffer)) {
    gtk_main_quit();
    return FALSE;
  }
  e.prompt = e.prompt_kind == "yesno" ? YesNoPrompt(e) : NamePrompt(e);
  g_signal_connect(e.prompt, "response", G_CALLBACK(OnResponse), &e);
  return TRUE;
}

gboolean OnMapped(GtkWidget* widget, GdkEvent*, gpointer data) {
  Editor& e = *static_cast<Editor*>(data);
  if (e.claim_pid != 0) {
    GdkWindow* window = gtk_widget_get_window(widget);
    Display* display = GDK_WINDOW_XDISPLAY(window);
    long pid = e.claim_pid;
    XChangeProperty(display, GDK_WINDOW_XID(window), XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(&pid), 1);
    XSync(display, False);
  }
  if (e.ready_fd >= 0) {
    ssize_t ignored = write(e.ready_fd, "ready\n", 6);
    (void)ignored;
    close(e.ready_fd);
    e.ready_fd = -1;
  }
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  Editor e;
  std::string title = "Test Editor", text;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--title") title = value();
    else if (a == "--prompt") e.prompt_kind = value();
    else if (a == "--file") e.file = value();
    else if (a == "--text") text = value();
    else if (a == "--refuse") e.refuse = true;
    else if (a == "--ready-fd") e.ready_fd = std::atoi(value().c_str());
    else if (a == "--events") e.events = value();
    else if (a == "--claim-pid") e.claim_pid = std::atol(value().c_str());
  }
  e.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(e.window), title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(e.window), 480, 320);
  GtkWidget* view = gtk_text_view_new();
  e.buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
  gtk_text_buffer_set_text(e.buffer, text.c_str(), -1);
  gtk_text_buffer_set_modified(e.buffer, !text.empty());
  gtk_container_add(GTK_CONTAINER(e.window), view);
  g_signal_connect(e.window, "delete-event", G_CALLBACK(OnDelete), &e);
  g_signal_connect(e.window, "map-event", G_CALLBACK(OnMapped), &e);
  gtk_widget_show_all(e.window);
  gtk_main();
  return 0;
}
