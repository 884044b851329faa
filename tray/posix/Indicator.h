#pragma once

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <string>
#include <vector>

#include "tray/Desktop.h"
#include "tray/Translator.h"
#include "tray/TrayCommands.h"

namespace veltrix::kelvo::tray::posix {

// The status icon as a StatusNotifierItem (libayatana-appindicator), which
// the desktop's tray host shows, with its menu: a status line that carries
// the tooltip's text, "Open Application", the three pages of the main
// window and, while the alarm may sound, "Mute UPS alarm". Without a tray
// host the item waits for one (logged once); libayatana registers it again
// whenever a host appears. The desktop's thread only.
class Indicator {
 public:
  static constexpr char kId[] = "kelvouser";
  static constexpr const char* kPictures[] = {"ambervale-normal", "ambervale-warning", "ambervale-battery"};

  // `icon_theme_path`: a folder holding hicolor/scalable/status/<picture>.svg
  // when the icons are not installed in the system's theme; empty otherwise.
  Indicator(TrayCommands& commands, const Translator& translator, const std::string& icon_theme_path);
  ~Indicator();
  Indicator(const Indicator&) = delete;
  Indicator& operator=(const Indicator&) = delete;

  void Show(bool shown);
  void SetPicture(Desktop::Picture picture);
  void SetTooltip(const std::string& text);
  void ShowMuteEntry(bool shown);

  // The menu's visible entries, separators as "-" (tests).
  std::vector<std::string> VisibleEntries() const;
  // Chooses the visible entry labelled `label` as the user would (tests).
  bool Choose(const std::string& label);
  // A tray host has taken the item.
  bool IsConnected() const { return connected_; }
  AppIndicator* GetAppIndicator() const { return indicator_; }

 private:
  GtkWidget* AddEntry(const char* english, int command);
  static void OnActivate(GtkMenuItem* item, gpointer self);
  static void OnConnectionChanged(AppIndicator* indicator, gboolean connected, gpointer self);

  TrayCommands& commands_;
  const Translator& translator_;
  AppIndicator* indicator_ = nullptr;
  GtkWidget* menu_ = nullptr;
  GtkWidget* status_line_ = nullptr;
  GtkWidget* mute_separator_ = nullptr;
  GtkWidget* mute_entry_ = nullptr;
  Desktop::Picture picture_ = Desktop::Picture::kNormal;
  std::string tooltip_;
  bool connected_ = false;
  bool told_no_host_ = false;
};

}  // namespace veltrix::kelvo::tray::posix
