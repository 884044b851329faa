// A small text editor used to test docguard: closing its window with unsaved
// text raises a "save changes?" prompt, either a file-name prompt ("Save As"
// with a name field) or a Yes/No/Cancel message box that saves to the file
// given on the command line.
//
//   docguard-testeditor --title T [--prompt name|yesno] [--file PATH]
//                       [--text TEXT] [--refuse] [--ready-fd N]
//
// --refuse ignores every close request. --ready-fd writes "ready\n" to N once
// the window shows.

#include <gtk/gtk.h>
#include <unistd.h>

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
    auto* entry = GTK_ENTRY(g_object_get_data(G_OBJECT(dialog), "entry"));
    done = Save(e, gtk_entry_get_text(entry));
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
  GtkWidget* dialog = gtk_dialog_new_with_buttons("Save As", GTK_WINDOW(e.window), GTK_DIALOG_MODAL, "_Cancel",
                                                  GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_container_set_border_width(GTK_CONTAINER(box), 12);
  gtk_box_pack_start(GTK_BOX(box), gtk_label_new("File name:"), FALSE, FALSE, 0);
  GtkWidget* entry = gtk_entry_new();
  gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
  gtk_entry_set_width_chars(GTK_ENTRY(entry), 40);
  gtk_box_pack_start(GTK_BOX(box), entry, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), box, TRUE, TRUE, 0);
  g_object_set_data(G_OBJECT(dialog), "entry", entry);
  gtk_widget_show_all(dialog);
  gtk_widget_grab_focus(entry);
  return dialog;
}

GtkWidget* YesNoPrompt(Editor& e) {
  GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(e.window), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                             GTK_BUTTONS_NONE, "Save the changes to \"%s\"?", e.file.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), "Save changes?");
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Yes", GTK_RESPONSE_YES, "_No", GTK_RESPONSE_NO, "_Cancel",
                         GTK_RESPONSE_CANCEL, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_YES);
  gtk_widget_show_all(dialog);
  return dialog;
}

gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
  Editor& e = *static_cast<Editor*>(data);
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

gboolean OnMapped(GtkWidget*, GdkEvent*, gpointer data) {
  Editor& e = *static_cast<Editor*>(data);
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
