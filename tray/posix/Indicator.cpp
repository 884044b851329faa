/*
 * Puts the status icon on the desktop through libayatana-appindicator and builds its GTK menu
 * once, in the constructor. Later calls only change the icon, the texts and whether the mute pair
 * shows. Each menu entry carries its command number as object data, and one static handler turns
 * any activation into a TrayCommands::MenuCommand call. SetPicture and SetTooltip share picture_
 * and tooltip_ because the library sets the icon and its description in one call. VisibleEntries
 * and Choose walk the same menu children, so a test sees and chooses what a user would.
 */
#include "tray/posix/Indicator.h"

#include "tray/Texts.h"
#include "system/DebugLogger.h"

namespace veltrix::kelvo::tray::posix {

namespace {
constexpr char kCommandKey[] = "ambervale-command";
}

Indicator::Indicator(TrayCommands& commands, const Translator& translator, const std::string& icon_theme_path)
    : commands_(commands), translator_(translator) {
  indicator_ = app_indicator_new(kId, kPictures[0], APP_INDICATOR_CATEGORY_HARDWARE);
  if (!icon_theme_path.empty()) app_indicator_set_icon_theme_path(indicator_, icon_theme_path.c_str());
  g_signal_connect(indicator_, "connection-changed", G_CALLBACK(&Indicator::OnConnectionChanged), this);

  menu_ = gtk_menu_new();
  status_line_ = gtk_menu_item_new_with_label("");
  // Insensitive, so the user cannot pick the status line and Choose skips it. Its label is the
  // text that SetTooltip sets, and it stays empty until then.
  gtk_widget_set_sensitive(status_line_, FALSE);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu_), status_line_);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu_), gtk_separator_menu_item_new());
  GtkWidget* open = AddEntry(Texts::kOpenApplication, TrayCommands::kOpenApplication);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu_), gtk_separator_menu_item_new());
  AddEntry(Texts::kCurrentStatus, TrayCommands::kCurrentStatus);
  AddEntry(Texts::kSummary, TrayCommands::kSummary);
  AddEntry(Texts::kConfiguration, TrayCommands::kConfiguration);
  mute_separator_ = gtk_separator_menu_item_new();
  gtk_menu_shell_append(GTK_MENU_SHELL(menu_), mute_separator_);
  mute_entry_ = AddEntry(Texts::kMuteAlarm, TrayCommands::kMuteAlarm);
  gtk_widget_show_all(menu_);
  // show_all made every item visible, so the mute pair is hidden afterwards. ShowMuteEntry brings
  // the pair back.
  gtk_widget_hide(mute_separator_);
  gtk_widget_hide(mute_entry_);
  app_indicator_set_menu(indicator_, GTK_MENU(menu_));
  // A middle click (where the host offers it) opens the main window.
  app_indicator_set_secondary_activate_target(indicator_, open);
  app_indicator_set_title(indicator_, Texts::kShortSuffix);
}

Indicator::~Indicator() {
  if (indicator_ != nullptr) {
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
    // Drops every handler that got this object as data, so a late connection-changed signal cannot
    // reach a destroyed Indicator.
    g_signal_handlers_disconnect_by_data(indicator_, this);
    g_object_unref(indicator_);
  }
}

GtkWidget* Indicator::AddEntry(const char* english, int command) {
  GtkWidget* item = gtk_menu_item_new_with_label(translator_.Translate(english).c_str());
  // The command rides on the item as a pointer-sized integer. OnActivate reads it back, so one
  // handler serves every entry.
  g_object_set_data(G_OBJECT(item), kCommandKey, GINT_TO_POINTER(command));
  g_signal_connect(item, "activate", G_CALLBACK(&Indicator::OnActivate), this);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu_), item);
  return item;
}

void Indicator::Show(bool shown) {
  app_indicator_set_status(indicator_, shown ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
}

void Indicator::SetPicture(Desktop::Picture picture) {
  picture_ = picture;
  // The icon and its description go in one call, so the stored tooltip_ is sent again with the new
  // picture.
  app_indicator_set_icon_full(indicator_, kPictures[static_cast<int>(picture)], tooltip_.c_str());
}

void Indicator::SetTooltip(const std::string& text) {
  tooltip_ = text;
  // The item has no tooltip of its own: hosts show the title and the
  // icon's description, and the menu shows the text as its first line.
  app_indicator_set_icon_full(indicator_, kPictures[static_cast<int>(picture_)], text.c_str());
  app_indicator_set_title(indicator_, text.c_str());
  gtk_menu_item_set_label(GTK_MENU_ITEM(status_line_), text.c_str());
}

void Indicator::ShowMuteEntry(bool shown) {
  gtk_widget_set_visible(mute_separator_, shown);
  gtk_widget_set_visible(mute_entry_, shown);
}

std::vector<std::string> Indicator::VisibleEntries() const {
  std::vector<std::string> entries;
  // The list is new and is freed below, while the widgets stay owned by the menu. With the mute
  // pair hidden, the result is the status text, "-", the open entry, "-" and the three page
  // entries.
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu_));
  for (GList* child = children; child != nullptr; child = child->next) {
    GtkWidget* item = GTK_WIDGET(child->data);
    if (!gtk_widget_get_visible(item)) continue;
    if (GTK_IS_SEPARATOR_MENU_ITEM(item)) {
      entries.push_back("-");
    } else {
      entries.push_back(gtk_menu_item_get_label(GTK_MENU_ITEM(item)));
    }
  }
  g_list_free(children);
  return entries;
}

bool Indicator::Choose(const std::string& label) {
  bool chosen = false;
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu_));
  for (GList* child = children; child != nullptr; child = child->next) {
    GtkWidget* item = GTK_WIDGET(child->data);
    // Only the first visible, sensitive, non-separator match is activated. That emits "activate"
    // and so reaches OnActivate as a click would. The result is false when nothing matches.
    if (!chosen && gtk_widget_get_visible(item) && gtk_widget_get_sensitive(item) && !GTK_IS_SEPARATOR_MENU_ITEM(item) &&
        label == gtk_menu_item_get_label(GTK_MENU_ITEM(item))) {
      gtk_menu_item_activate(GTK_MENU_ITEM(item));
      chosen = true;
    }
  }
  g_list_free(children);
  return chosen;
}

void Indicator::OnActivate(GtkMenuItem* item, gpointer self) {
  int command = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), kCommandKey));
  static_cast<Indicator*>(self)->commands_.MenuCommand(command);
}

void Indicator::OnConnectionChanged(AppIndicator*, gboolean connected, gpointer self) {
  auto* indicator = static_cast<Indicator*>(self);
  indicator->connected_ = connected;
  if (connected) {
    system::DebugLogger::Instance().Log("tray: the tray host shows the icon");
  } else if (!indicator->told_no_host_) {
    indicator->told_no_host_ = true;
    system::DebugLogger::Instance().Log("tray: no tray host shows the icon; notifications go on");
  }
}

}  // namespace veltrix::kelvo::tray::posix
