// The GTK desktop on a desktop session of the test's own: notifications as
// the notification server receives them, the status item as the watcher
// sees it, the menu, and the countdown dialog on a virtual X display.

#include "tray/posix/GtkDesktop.h"

#include <gdk/gdkkeysyms.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <mutex>

#include "tray/LanguageTranslator.h"
#include "tray/TrayCommands.h"
#include "tray/posix/CountdownWindow.h"
#include "tray/testing/DesktopSession.h"
#include "tray/posix/Indicator.h"
#include "tray/posix/TrayHostCheck.h"
#include "translation/LanguageFiles.h"
#include "usersettings/testing/ScopedEnv.h"
#include "translation/Translation.h"

namespace veltrix::kelvo::tray::posix {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// What the user did, as the desktop reported it (desktop thread).
class RecordedCommands : public TrayCommands {
 public:
  // Each report becomes one line, for example MenuCommand(40012) is recorded as "menu 40012".
  void MenuCommand(int command) override { Add("menu " + std::to_string(command)); }
  void CountdownCancelled(int dialog) override { Add("cancel " + std::to_string(dialog)); }
  void CountdownClosed(int dialog) override { Add("closed " + std::to_string(dialog)); }
  void SessionEnded() override { Add("session ended"); }
  // Returns a copy under the lock, since the desktop thread appends while the test thread reads.
  std::vector<std::string> Get() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
  }

 private:
  void Add(std::string call) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(std::move(call));
  }
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

class GtkDesktopTest : public ::testing::Test {
 protected:
  // Each test gets a fresh desktop session; it must report no reason for being unavailable before
  // the desktop starts.
  void StartDesktop(DesktopSession::Options options = {}) {
    session_ = std::make_unique<DesktopSession>(options);
    ASSERT_EQ(session_->Unavailable(), "");
    desktop_ = std::make_unique<GtkDesktop>(translator_, TRAY_ICON_THEME);
    // Start blocks until the desktop thread has built its objects, so the calls that follow find
    // the indicator.
    ASSERT_TRUE(desktop_->Start(commands_));
  }
  void TearDown() override {
    // The desktop is stopped first, while the session it talks to still runs.
    desktop_.reset();
    session_.reset();
  }
  template <typename F>
  auto OnDesktop(F work) {
    // The result must be default-constructible, so closures that only act return true instead of
    // void. Capturing by reference holds because RunAndWait blocks.
    decltype(work()) result{};
    desktop_->RunAndWait([&] { result = work(); });
    return result;
  }
  // A picture of the open countdown dialog for the documentation.
  void SaveCountdownPicture(const std::string& file) {
    SavePicture(file, [&] { return gtk_widget_get_window(desktop_->GetCountdown()->GetWindow()); });
  }
  // Saves a picture of the window that `window` names (on the desktop
  // thread) as `file` in the build folder's screenshots, from which a
  // documented command copies them into docs/: a test run leaves the
  // checkout as it was.
  void SavePicture(const std::string& file, const std::function<GdkWindow*()>& window) {
    // The shot goes to the build folder; the checkout's copy is stamped before and after to prove
    // the test left it alone.
    const std::filesystem::path shot = std::filesystem::path(TRAY_SCREENSHOTS) / file;
    const std::filesystem::path checkout = std::filesystem::path(TRAY_CHECKOUT_DOCS) / file;
    const std::string before = FileStamp(checkout);
    std::error_code ignored;
    // Removing an old shot first keeps a stale file from passing the existence and size checks.
    std::filesystem::remove(shot, ignored);
    bool saved = OnDesktop([&] {
      GdkWindow* gdk = window();
      // Reads the window's current pixels; null when they cannot be read, which counts as not
      // saved.
      GdkPixbuf* picture =
          gdk_pixbuf_get_from_window(gdk, 0, 0, gdk_window_get_width(gdk), gdk_window_get_height(gdk));
      if (picture == nullptr) return false;
      std::filesystem::create_directories(TRAY_SCREENSHOTS);
      bool ok = gdk_pixbuf_save(picture, shot.c_str(), "png", nullptr, nullptr);
      g_object_unref(picture);
      return ok;
    });
    EXPECT_TRUE(saved) << shot;
    // A missing file counts as size 0, so both a missing and an empty file fail.
    EXPECT_GT(std::filesystem::exists(shot) ? std::filesystem::file_size(shot) : 0u, 0u) << shot;
    EXPECT_EQ(FileStamp(checkout), before) << checkout << " was written by the test";
  }
  // Size and modification time of `path`, or "absent".
  static std::string FileStamp(const std::filesystem::path& path) {
    // The error_code overloads make a missing file give "absent" instead of throwing. An existing
    // file gives its size in bytes, then its modification time as a tick count.
    std::error_code error;
    auto size = std::filesystem::file_size(path, error);
    if (error) return "absent";
    auto time = std::filesystem::last_write_time(path, error);
    return std::to_string(size) + " " + std::to_string(time.time_since_epoch().count());
  }
  std::vector<std::string> Entries() {
    // Separators come back as "-", as the expected menus below show.
    return OnDesktop([&] { return desktop_->GetIndicator()->VisibleEntries(); });
  }
  bool CountdownOpen() {
    // Checks both the object and its window, since the object outlives the close until the posted
    // reset runs.
    return OnDesktop([&] { return desktop_->GetCountdown() != nullptr && desktop_->GetCountdown()->IsOpen(); });
  }
  // Types keys into the countdown dialog through the X server, as a user
  // would: the dialog gets the input focus (there is no window manager),
  // then the keys go to its focused button (OK at first).
  void PressKeys(const std::string& keys) {
    // The first command waits until a window with exactly this title exists and gives it focus.
    // The keys then follow 50 ms apart. Run returns the exit code and the output.
    auto result = session_->Run(
        "xdotool search --sync --name '^Warning - Ambervale Personal Edition$' windowfocus --sync && "
        "xdotool key --delay 50 " + keys);
    EXPECT_EQ(result.first, 0) << result.second;
  }

  // Draws a notification as a desktop shows one, from what the notification
  // server received (title, body, icon, urgency), for the documentation.
  void RenderForDocs(const DesktopSession::Notification& n, const std::string& file) {
    GtkWidget* window = OnDesktop([&] {
      GtkWidget* bubble = gtk_window_new(GTK_WINDOW_POPUP);
      gtk_window_move(GTK_WINDOW(bubble), 20, 20);
      gtk_widget_set_size_request(bubble, 420, -1);
      GtkCssProvider* css = gtk_css_provider_new();
      // The provider is added for the whole default screen at application priority, and the screen
      // keeps it after the unref below.
      gtk_css_provider_load_from_data(css,
                                      "window { background: #2b2f36; border-radius: 0; }"
                                      "label { color: #e6e6e6; } .title { font-weight: bold; }"
                                      ".bar { background: #e8893a; min-width: 6px; }",
                                      -1, nullptr);
      gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                                GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
      g_object_unref(css);
      GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 14);
      GtkWidget* bar = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
      gtk_style_context_add_class(gtk_widget_get_style_context(bar), "bar");
      // The coloured bar marks urgency 1 or more: the warning balloon (urgency 1) has it, the
      // information one (urgency 0) does not.
      gtk_widget_set_visible(bar, n.urgency >= 1);
      GtkWidget* icon = gtk_image_new_from_icon_name(n.icon.c_str(), GTK_ICON_SIZE_DIALOG);
      gtk_widget_set_valign(icon, GTK_ALIGN_START);
      gtk_widget_set_margin_top(icon, 14);
      GtkWidget* texts = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
      gtk_widget_set_margin_top(texts, 14);
      gtk_widget_set_margin_bottom(texts, 14);
      gtk_widget_set_margin_end(texts, 14);
      GtkWidget* title = gtk_label_new(n.title.c_str());
      gtk_style_context_add_class(gtk_widget_get_style_context(title), "title");
      GtkWidget* body = gtk_label_new(n.body.c_str());
      for (GtkWidget* label : {title, body}) {
        gtk_label_set_xalign(GTK_LABEL(label), 0);
        gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
        gtk_label_set_max_width_chars(GTK_LABEL(label), 40);
        gtk_box_pack_start(GTK_BOX(texts), label, FALSE, FALSE, 0);
      }
      gtk_box_pack_start(GTK_BOX(row), bar, FALSE, FALSE, 0);
      gtk_box_pack_start(GTK_BOX(row), icon, FALSE, FALSE, 0);
      gtk_box_pack_start(GTK_BOX(row), texts, TRUE, TRUE, 0);
      gtk_container_add(GTK_CONTAINER(bubble), row);
      gtk_widget_show_all(bubble);
      // Set again because gtk_widget_show_all made the bar visible whatever the urgency.
      gtk_widget_set_visible(bar, n.urgency >= 1);
      return bubble;
    });
    // Gives the X server time to map and draw the bubble before its pixels are read.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    SavePicture(file, [&] { return gtk_widget_get_window(window); });
    OnDesktop([&] {
      // Destroyed on the desktop thread, which made it.
      gtk_widget_destroy(window);
      return true;
    });
  }

  LanguageTranslator translator_;
  RecordedCommands commands_;
  std::unique_ptr<DesktopSession> session_;
  std::unique_ptr<GtkDesktop> desktop_;
};

// Kinds map to icons and urgencies (warning 1, information 0, error 2). Each balloon after the
// first replaces id 1, so only one bubble is shown at a time.
TEST_F(GtkDesktopTest, BalloonsAreNotificationsThatReplaceEachOtherWithUrgencyByKind) {
  StartDesktop();
  desktop_->ShowBalloon(Desktop::Balloon::kWarning, "UPS no longer receiving AC utility power",
                        "Your UPS is now supplying battery power to your equipment.");
  desktop_->ShowBalloon(Desktop::Balloon::kInformation, "Utility power restored to UPS",
                        "Your equipment is now running on AC utility power.");
  desktop_->ShowBalloon(Desktop::Balloon::kError, "Unable to communicate with UPS", "Cable?");
  ASSERT_TRUE(DesktopSession::WaitUntil([&] { return session_->Notifications().size() == 3; }));
  auto shown = session_->Notifications();
  EXPECT_EQ(shown[0].title, "UPS no longer receiving AC utility power");
  EXPECT_EQ(shown[0].body, "Your UPS is now supplying battery power to your equipment.");
  EXPECT_EQ(shown[0].icon, "dialog-warning");
  EXPECT_EQ(shown[0].urgency, 1);
  EXPECT_EQ(shown[0].timeout, 30000);
  EXPECT_EQ(shown[0].replaces, 0u);
  EXPECT_EQ(shown[1].title, "Utility power restored to UPS");
  EXPECT_EQ(shown[1].urgency, 0);
  EXPECT_EQ(shown[1].icon, "dialog-information");
  EXPECT_EQ(shown[1].replaces, 1u);  // the first one's id: replaced, not stacked
  EXPECT_EQ(shown[2].urgency, 2);
  EXPECT_EQ(shown[2].replaces, 1u);
  RenderForDocs(shown[0], "notification.png");
  desktop_->ClearBalloon();
  EXPECT_TRUE(DesktopSession::WaitUntil([&] {
    // grep -c counts matching lines; exactly "1\n" means the server received one CloseNotification
    // call.
    return session_->Run("grep -c CloseNotification " + session_->Folder() + "/notifications.log").second == "1\n";
  }));
}

// The tooltip text also heads the menu as its first entry, and the battery picture appears under
// its icon name.
TEST_F(GtkDesktopTest, TheItemRegistersWithTheWatcherAndItsMenuFollowsTheAlarm) {
  StartDesktop();
  desktop_->ShowIcon(true);
  desktop_->SetPicture(Desktop::Picture::kOnBattery);
  desktop_->SetTooltip("UPS is on battery power - runtime remains less than 9 minutes.");
  ASSERT_TRUE(DesktopSession::WaitUntil(
      [&] { return session_->WatcherCalls().find("RegisterStatusNotifierItem") != std::string::npos; }))
      << session_->WatcherCalls();
  EXPECT_TRUE(DesktopSession::WaitUntil([&] { return OnDesktop([&] { return desktop_->GetIndicator()->IsConnected(); }); }));
  EXPECT_EQ(OnDesktop([&] { return std::string(app_indicator_get_icon(desktop_->GetIndicator()->GetAppIndicator())); }),
            "ambervale-battery");
  EXPECT_EQ(OnDesktop([&] { return std::string(app_indicator_get_title(desktop_->GetIndicator()->GetAppIndicator())); }),
            "UPS is on battery power - runtime remains less than 9 minutes.");
  const std::vector<std::string> without = {"UPS is on battery power - runtime remains less than 9 minutes.",
                                            "-", "Open Application", "-", "Current Status", "Summary",
                                            "Configuration"};
  EXPECT_EQ(Entries(), without);
  desktop_->ShowMuteEntry(true);
  auto with = without;
  with.push_back("-");
  with.push_back("Mute UPS alarm");
  EXPECT_EQ(Entries(), with);
  // Choose activates an entry by its label. Mute and Summary report 40005 and 40012, in the order
  // chosen.
  EXPECT_TRUE(OnDesktop([&] { return desktop_->GetIndicator()->Choose("Mute UPS alarm"); }));
  EXPECT_TRUE(OnDesktop([&] { return desktop_->GetIndicator()->Choose("Summary"); }));
  EXPECT_THAT(commands_.Get(), ElementsAre("menu 40005", "menu 40012"));
  desktop_->ShowMuteEntry(false);
  EXPECT_EQ(Entries(), without);
}

// With no watcher the item never connects, yet the balloon still reaches the notification server.
TEST_F(GtkDesktopTest, WithoutATrayHostNotificationsStillWork) {
  StartDesktop({.display = true, .watcher = false});
  desktop_->ShowIcon(true);
  desktop_->ShowBalloon(Desktop::Balloon::kWarning, "title", "text");
  EXPECT_TRUE(DesktopSession::WaitUntil([&] { return session_->Notifications().size() == 1; }));
  EXPECT_FALSE(OnDesktop([&] { return desktop_->GetIndicator()->IsConnected(); }));
}

// A desktop that shows no status items (no watcher, as on stock GNOME, or a
// watcher without a host): the user is told once, and the notice's button
// opens the main window. Where items are shown, nothing is said. One case
// per process: GTK keeps the display it was first opened on.
struct NoticeCase {
  const char* name;
  DesktopSession::Options options;
  bool notice;
  const char* body;
  // Lets gtest print the case by its name instead of its raw bytes.
  friend void PrintTo(const NoticeCase& c, std::ostream* out) { *out << c.name; }
};

class TrayHostNoticeTest : public GtkDesktopTest, public ::testing::WithParamInterface<NoticeCase> {};

// Showing, hiding and showing the icon again checks that the notice still comes only once. The 15
// s wait covers the host check; the further 300 ms lets a second notice arrive if one were sent.
TEST_P(TrayHostNoticeTest, WithoutATrayHostANoticeOnceOffersToOpenTheWindow) {
  const std::string title = "The Ambervale status icon cannot be shown";
  const NoticeCase& c = GetParam();
  StartDesktop(c.options);
  desktop_->ShowIcon(true);
  desktop_->ShowIcon(false);
  desktop_->ShowIcon(true);
  ASSERT_TRUE(DesktopSession::WaitUntil(
      [&] {
        return OnDesktop([&] { return desktop_->GetTrayHostCheck() != nullptr && desktop_->GetTrayHostCheck()->IsDone(); });
      },
      15000));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::vector<DesktopSession::Notification> notices;
  for (const auto& n : session_->Notifications()) {
    if (n.title == title) notices.push_back(n);
  }
  if (!c.notice) {
    EXPECT_TRUE(notices.empty());
    return;
  }
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].body, c.body);
  // A timeout of 0 keeps the notice until the user dismisses it.
  EXPECT_EQ(notices[0].timeout, 0);  // stays until dismissed
  EXPECT_THAT(notices[0].actions, ::testing::HasSubstr("\"open\", \"Open Ambervale\""));
  if (std::string(c.name) == "NoWatcher") RenderForDocs(notices[0], "no-tray-notice.png");
  // A balloon after it does not replace it.
  desktop_->ShowBalloon(Desktop::Balloon::kWarning, "UPS no longer receiving AC utility power", "text");
  ASSERT_TRUE(DesktopSession::WaitUntil([&] { return session_->Notifications().size() == 2; }));
  // replaces 0 shows the balloon got an id of its own and did not replace the notice.
  EXPECT_EQ(session_->Notifications()[1].replaces, 0u);
  // The "open" action leads to MenuCommand(TrayCommands::kOpenApplication), recorded as "menu
  // 40002".
  ASSERT_TRUE(session_->InvokeAction(notices[0].id, "open"));
  EXPECT_TRUE(DesktopSession::WaitUntil([&] { return !commands_.Get().empty(); }));
  EXPECT_THAT(commands_.Get(), ElementsAre("menu 40002"));
}

// The two desktops with actions get the body that mentions the button, the one without gets the
// menu-only text, and a real tray host gets no notice.
INSTANTIATE_TEST_SUITE_P(
    Desktops, TrayHostNoticeTest,
    ::testing::Values(
        NoticeCase{"NoWatcher", {.watcher = false, .actions = true}, true,
                   "This desktop shows no status icons. Open the Ambervale window here or from the applications menu."},
        NoticeCase{"AWatcherWithoutAHost", {.host = false, .actions = true}, true,
                   "This desktop shows no status icons. Open the Ambervale window here or from the applications menu."},
        NoticeCase{"AServerWithoutButtons", {.watcher = false, .actions = false}, true,
                   "This desktop shows no status icons. Open the Ambervale window from the applications menu."},
        NoticeCase{"ATrayHost", {.actions = true}, false, ""}),
    [](const ::testing::TestParamInfo<NoticeCase>& info) { return std::string(info.param.name); });

// Without a display the dialog is never built: OpenCountdown reports the close at once, and
// nothing else is reported.
TEST_F(GtkDesktopTest, WithoutADisplayNotificationsStillWorkAndNoDialogOpens) {
  StartDesktop({.display = false, .watcher = true});
  EXPECT_FALSE(desktop_->HasDisplay());
  desktop_->ShowIcon(true);
  desktop_->SetTooltip("x");
  desktop_->ShowBalloon(Desktop::Balloon::kError, "title", "text");
  EXPECT_TRUE(DesktopSession::WaitUntil([&] { return session_->Notifications().size() == 1; }));
  desktop_->OpenCountdown(1, Alert{1, Alert::kOff, 10, true});
  EXPECT_TRUE(DesktopSession::WaitUntil([&] { return commands_.Get() == std::vector<std::string>{"closed 1"}; }));
}

TEST_F(GtkDesktopTest, TheCountdownDialogIsAboveAllCentredAndCountsDown) {
  StartDesktop();
  desktop_->OpenCountdown(1, Alert{1, Alert::kOff, 10, true});
  // The dialog is built by a posted closure, so the test waits for it rather than checking at
  // once.
  ASSERT_TRUE(DesktopSession::WaitUntil([&] { return CountdownOpen(); }));
  EXPECT_EQ(OnDesktop([&] {
              return std::string(gtk_window_get_title(GTK_WINDOW(desktop_->GetCountdown()->GetWindow())));
            }),
            "Warning - Ambervale Personal Edition");
  // Centred on the 1024 × 768 screen.
  auto centre = OnDesktop([&] {
    int x = 0, y = 0, width = 0, height = 0;
    GtkWindow* window = GTK_WINDOW(desktop_->GetCountdown()->GetWindow());
    gtk_window_get_position(window, &x, &y);
    gtk_window_get_size(window, &width, &height);
    // The window's centre is its position plus half its size; within 4 pixels of (512, 384) counts
    // as centred.
    return std::make_pair(x + width / 2, y + height / 2);
  });
  EXPECT_NEAR(centre.first, 512, 4);
  EXPECT_NEAR(centre.second, 384, 4);
  // Waits until the countdown has moved at least two steps, so the text is read after it has
  // advanced.
  EXPECT_TRUE(DesktopSession::WaitUntil(
      [&] { return OnDesktop([&] { return desktop_->GetCountdown()->GetCountdown().GetPosition() >= 2; }); }));
  std::string text = OnDesktop([&] { return desktop_->GetCountdown()->GetCountdown().GetText(); });
  EXPECT_THAT(text, ::testing::HasSubstr("According Runtime setting. Your computer will be shutdown and turned off in"));
  SaveCountdownPicture("countdown-dialog.png");
  // An open dialog that nobody touches reports nothing.
  EXPECT_THAT(commands_.Get(), IsEmpty());
}

// A German desktop: the language file that ships beside the program is
// found from the locale as the program finds it, and the menu and the
// countdown dialog speak German.
TEST_F(GtkDesktopTest, InAGermanSessionTheMenuAndTheCountdownDialogAreGerman) {
  // Builds its own session instead of calling StartDesktop, because the translator has to be
  // loaded after the locale variables are set.
  session_ = std::make_unique<DesktopSession>();
  ASSERT_EQ(session_->Unavailable(), "");
  const std::string locales = session_->AddLocale("de_DE");
  ASSERT_NE(locales, "") << "localedef de_DE failed (package locales)";
  // LANG is set, and LC_ALL, LC_MESSAGES, LANGUAGE and the language-directory override are unset,
  // so LANG alone decides which file is found.
  ui::ScopedEnv path("LOCPATH", locales), lang("LANG", "de_DE.UTF-8"), all("LC_ALL", std::nullopt),
      messages("LC_MESSAGES", std::nullopt), language("LANGUAGE", std::nullopt),
      dir("AMBERVALE_LANGUAGE_DIR", std::nullopt);
  const std::string file = ui::LanguageFiles::Find("kelvouser", "");
  ASSERT_THAT(file, ::testing::EndsWith("/languages/kelvouser.language.german.xml"));
  ui::Translation german;
  ASSERT_TRUE(german.Load(file));
  LanguageTranslator translator(std::move(german));
  desktop_ = std::make_unique<GtkDesktop>(translator, TRAY_ICON_THEME);
  ASSERT_TRUE(desktop_->Start(commands_));

  desktop_->ShowIcon(true);
  desktop_->ShowMuteEntry(true);
  // The first entry is empty because this test sets no tooltip.
  EXPECT_EQ(Entries(), (std::vector<std::string>{"", "-", "Anwendung öffnen", "-", "Aktueller Status", "Übersicht",
                                                 "Einstellungen", "-", "USV-Alarm stummschalten"}));
  EXPECT_TRUE(OnDesktop([&] { return desktop_->GetIndicator()->Choose("Übersicht"); }));
  EXPECT_THAT(commands_.Get(), ElementsAre("menu 40012"));

  desktop_->OpenCountdown(1, Alert{3, Alert::kShutdown, 60, true});
  ASSERT_TRUE(DesktopSession::WaitUntil([&] { return CountdownOpen(); }));
  auto dialog = OnDesktop([&] {
    CountdownWindow* countdown = desktop_->GetCountdown();
    return std::vector<std::string>{gtk_window_get_title(GTK_WINDOW(countdown->GetWindow())),
                                    gtk_button_get_label(GTK_BUTTON(countdown->GetCancelButton()))};
  });
  EXPECT_THAT(dialog, ElementsAre("Warnung - Ambervale Personal Edition", "Abbrechen"));
  ASSERT_TRUE(DesktopSession::WaitUntil(
      [&] { return OnDesktop([&] { return desktop_->GetCountdown()->GetCountdown().GetPosition() >= 2; }); }));
  // Either 58 or 59 seconds is accepted, depending on when in the countdown the text is read.
  EXPECT_THAT(OnDesktop([&] { return desktop_->GetCountdown()->GetCountdown().GetText(); }),
              ::testing::MatchesRegex("Bei einem Stromproblem besteht keine Verbindung zur USV\\. "
                                      "Ihr Computer wird in 5[89] Sekunden heruntergefahren!\n\n"
                                      "Klicken Sie auf „OK“, um diese Meldung zu bestätigen\\.\n"
                                      "Klicken Sie auf „Abbrechen“, um das Herunterfahren abzubrechen\\."));
  SaveCountdownPicture("countdown-dialog-de.png");
  // GtkDesktop keeps a reference to this local translator, and TearDown would only reset the
  // desktop after the translator has been destroyed.
  desktop_.reset();  // before the translator it uses
}

TEST_F(GtkDesktopTest, ACountdownOfOneSecondClosesItselfAfterThreeSteps) {
  StartDesktop();
  desktop_->OpenCountdown(7, Alert{4, Alert::kShutdown, 1, true});
  // A dialog that runs out closes itself within the 5 s wait and reports only the close, never a
  // cancel.
  ASSERT_TRUE(DesktopSession::WaitUntil([&] { return !commands_.Get().empty(); }, 5000));
  EXPECT_THAT(commands_.Get(), ElementsAre("closed 7"));
}

// Each case opens a new dialog with the next number, so every report can be tied to its case.
TEST_F(GtkDesktopTest, KeysAndButtonsOfTheCountdownDialog) {
  StartDesktop();
  struct Case {
    const char* name;
    std::function<void()> act;
    std::vector<std::string> reported;
  } cases[] = {
      {"Escape", [&] { PressKeys("Escape"); }, {"closed 1"}},
      {"Enter on OK", [&] { PressKeys("Return"); }, {"closed 2"}},
      {"Enter on Cancel",
       [&] { PressKeys("Tab Return"); },
       {"cancel 3", "closed 3"}},
      {"Cancel clicked twice",
       [&] {
         // Both clicks happen inside one desktop-thread call. The extra reference keeps the button
         // alive if the first click destroys the window, and the cancel must still be reported
         // once.
         OnDesktop([&] {
           GtkWidget* cancel = desktop_->GetCountdown()->GetCancelButton();
           g_object_ref(cancel);
           gtk_button_clicked(GTK_BUTTON(cancel));
           gtk_button_clicked(GTK_BUTTON(cancel));
           g_object_unref(cancel);
           return true;
         });
       },
       {"cancel 4", "closed 4"}},
      {"closed by the service", [&] { desktop_->CloseCountdown(5); }, {"closed 5"}},
  };
  int dialog = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    commands_.Clear();
    desktop_->OpenCountdown(++dialog, Alert{1, Alert::kOff, 60, true});
    ASSERT_TRUE(DesktopSession::WaitUntil([&] { return CountdownOpen(); }));
    c.act();
    EXPECT_TRUE(DesktopSession::WaitUntil([&] { return commands_.Get().size() >= c.reported.size(); }));
    // The extra 100 ms lets any unexpected further report arrive before the list is compared.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(commands_.Get(), c.reported);
    // After each way of closing, the dialog is no longer open.
    EXPECT_FALSE(CountdownOpen());
  }
}

}  // namespace
}  // namespace veltrix::kelvo::tray::posix
