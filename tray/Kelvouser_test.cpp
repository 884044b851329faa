// kelvouser as a process in a desktop session of the test's own (private
// session bus with a recording notification server and a tray watcher,
// virtual X display), against kelvod and the virtual UPS: an outage from
// the first notification through the countdown and the document saver's
// hold to the return of the mains; Cancel in the dialog; one instance and
// "-stop"; the suspend warning from a fake logind.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "daemon/testing/KelvodFixture.h"
#include "system/testing/FakeLogind.h"
#include "tray/testing/DesktopSession.h"
#include "usersettings/testing/ScopedEnv.h"
#include "utility/IpcNames.h"

namespace veltrix::kelvo::tray {
namespace {

using daemon::KelvodFixture;
using posix::DesktopSession;

class KelvouserTest : public KelvodFixture {
 protected:
  void SetUp() override {
    KelvodFixture::SetUp();
    // The program's folder: kelvouser with stand-ins for the programs it starts.
    bin_ = folder_.Path("bin");
    std::filesystem::create_directories(bin_);
    std::filesystem::copy_file(KELVOUSER_PATH, bin_ + "/kelvouser");
    // The document saver's stand-in: writes its arguments, works for
    // docguard.seconds, writes "done" and exits with docguard.status; asked
    // to end (SIGTERM) it writes "stopped" and exits at once.
    WriteScript("docguard",
                "here=\"$(dirname \"$0\")\"\n"
                "trap 'echo stopped >> \"$here/docguard.args\"; exit 143' TERM\n"
                "printf '%s\\n' \"$@\" > \"$here/docguard.args\"\n"
                "end=$(( $(date +%s) + $(cat \"$here/docguard.seconds\" 2>/dev/null || echo 1) ))\n"
                "while [ \"$(date +%s)\" -lt \"$end\" ]; do sleep 0.1; done\n"
                "echo done >> \"$here/docguard.args\"\n"
                "exit \"$(cat \"$here/docguard.status\" 2>/dev/null || echo 0)\"\n");
    documents_ = folder_.Path("My Documents");
    setenv("XDG_DOCUMENTS_DIR", documents_.c_str(), 1);
    setenv("AMBERVALE_CONFIG_DIR", folder_.Path("config").c_str(), 1);
    setenv("LANGUAGE", "", 1);
    setenv("LC_ALL", "C", 1);
    setenv("AMBERVALE_POWER", "dry-run", 1);
  }
  void TearDown() override {
    StopTray(SIGTERM);
    KelvodFixture::TearDown();
    unsetenv("XDG_DOCUMENTS_DIR");
    unsetenv("AMBERVALE_CONFIG_DIR");
    unsetenv("AMBERVALE_POWER");
  }
  void WriteScript(const std::string& name, const std::string& body) {
    folder_.Write("bin/" + name, "#!/bin/sh\n" + body);
    chmod((bin_ + "/" + name).c_str(), 0755);
  }
  // Runs the kelvouser in `folder` (by default the one beside the stand-ins).
  void StartTray(const std::string& folder = "") {
    tray_ = system::System::Instance().CreateProcess();
    std::string command =
        "exec '" + (folder.empty() ? bin_ : folder) + "/kelvouser' -v 2>>'" + folder_.Path("tray.txt") + "'";
    ASSERT_TRUE(tray_->Start("/bin/sh", "-c \"" + command + "\"", "", system::Process::kDetached));
  }
  void StopTray(int signal) {
    if (!tray_) return;
    kill(tray_->GetProcessId(), signal);
    tray_->Wait(10000);
    tray_.reset();
  }
  // A session without display and tray host, kelvod connected to the
  // virtual UPS, and kelvouser started.
  void StartWithoutDisplay() {
    session_ = std::make_unique<DesktopSession>(DesktopSession::Options{.display = false, .watcher = false});
    ASSERT_EQ(session_->Unavailable(), "");
    StartDaemon();
    ASSERT_TRUE(TraceHas("OnDeviceConnected(): connected")) << Trace();
    StartTray();
    ASSERT_TRUE(TrayHas("tray: start")) << Diagnostics();
  }
  std::string TrayTrace() const { return folder_.Read("tray.txt"); }
  int TrayCount(const std::string& text) const {
    std::string trace = TrayTrace();
    int count = 0;
    for (auto at = trace.find(text); at != std::string::npos; at = trace.find(text, at + 1)) ++count;
    return count;
  }
  bool TrayHas(const std::string& text, int ms = 15000) const {
    return WaitUntil([&] { return TrayCount(text) > 0; }, ms);
  }
  int Shown(const std::string& title) const {
    int count = 0;
    for (const auto& n : session_->Notifications()) count += n.title == title;
    return count;
  }
  // The countdown dialog's window is on the X display.
  bool DialogOnScreen() const {
    return session_->Run("xdotool search --name '^Warning - Ambervale Personal Edition$'").first == 0;
  }
  std::string Diagnostics() const { return "tray:\n" + TrayTrace() + "\nkelvod:\n" + Trace(); }

  std::string bin_, documents_;
  std::unique_ptr<DesktopSession> session_;
  std::unique_ptr<system::Process> tray_;
};

// Short times: preserve 3 s, then a warning of 6 s, hold 5 s (extended while
// the document saver runs); the UPS output goes off long after.
void WriteOutageSettings(const daemon::TestFolder& folder, int warning) {
  folder.Write("configuration.xml",
               "<configuration><runtime><type>preserve</type><preserve>3</preserve></runtime></configuration>");
  folder.Write("shutdown.xml", "<shutdown><power_outage><warning_sustained>" + std::to_string(warning) +
                                   "</warning_sustained></power_outage>"
                                   "<shutdown><off><delay>120</delay></off></shutdown>"
                                   "<external_command><enable>no</enable></external_command></shutdown>");
}

TEST_F(KelvouserTest, AnOutageFromTheNotificationThroughTheCountdownAndTheSaverToTheMainsReturning) {
  setenv("AMBERVALE_POWER_HIBERNATE", "no", 1);
  WriteOutageSettings(folder_, 6);
  folder_.Write("bin/docguard.seconds", "12");
  session_ = std::make_unique<DesktopSession>();
  ASSERT_EQ(session_->Unavailable(), "");
  StartDaemon();
  ASSERT_TRUE(TraceHas("OnDeviceConnected(): connected")) << Trace();
  StartTray();
  ASSERT_TRUE(TrayHas("tray: start")) << Diagnostics();
  ASSERT_TRUE(WaitUntil([&] { return session_->WatcherCalls().find("RegisterStatusNotifierItem") != std::string::npos; }))
      << Diagnostics();

  ASSERT_TRUE(Control("ac off"));
  ASSERT_TRUE(WaitUntil([&] { return Shown("UPS no longer receiving AC utility power") == 1; })) << Diagnostics();
  auto notifications = session_->Notifications();
  EXPECT_EQ(notifications.back().body, "Your UPS is now supplying battery power to your equipment.");
  EXPECT_EQ(notifications.back().urgency, 1);
  EXPECT_TRUE(TrayHas("tooltip \"UPS is on battery power - runtime remains less than ")) << Diagnostics();
  // As the tray host reads it: the item's title and picture.
  EXPECT_TRUE(WaitUntil([&] {
    return session_->ItemProperty("kelvouser", "Title").find("UPS is on battery power - runtime remains less than ") !=
           std::string::npos;
  })) << session_->ItemProperty("kelvouser", "Title");
  EXPECT_THAT(session_->ItemProperty("kelvouser", "IconName"), ::testing::HasSubstr("ambervale-battery"));

  ASSERT_TRUE(TrayHas("countdown 1 opens: off in ")) << Diagnostics();
  EXPECT_TRUE(TrayHas(", reason 1"));
  EXPECT_TRUE(WaitUntil([&] { return DialogOnScreen(); }, 5000)) << Diagnostics();
  // The warning ends in the hold: the dialog is gone, the saver starts and
  // the service waits for it.
  ASSERT_TRUE(TrayHas("document saver started", 20000)) << Diagnostics();
  EXPECT_TRUE(WaitUntil([&] { return !DialogOnScreen(); }, 5000));
  ASSERT_TRUE(WaitUntil([&] { return !folder_.Read("bin/docguard.args").empty(); }));
  EXPECT_EQ(folder_.Read("bin/docguard.args"), "-path\n" + documents_ + "/Auto Saved\n-record\n" + documents_ +
                                                   "/Auto Saved/saved.log\n");
  EXPECT_TRUE(TraceHas("ExtendShutdownHold(): hold extended", 2)) << Diagnostics();
  EXPECT_TRUE(PowerActions().empty()) << Diagnostics();  // held while the saver works

  // The mains returns while the saver still works: the shutdown is off.
  ASSERT_TRUE(Control("ac on"));
  ASSERT_TRUE(WaitUntil([&] { return Shown("Utility power restored to UPS") == 1; })) << Diagnostics();
  EXPECT_TRUE(TraceHas("CancelShutdownProcedure(): shutdown aborted")) << Diagnostics();
  EXPECT_TRUE(TrayHas("tooltip \"UPS charging - Ambervale Personal Edition\""));
  // The saver is stopped at once: it never finishes its work.
  ASSERT_TRUE(TrayHas("the document saver is stopped: the shutdown was aborted", 5000)) << Diagnostics();
  ASSERT_TRUE(WaitUntil([&] { return folder_.Read("bin/docguard.args").find("stopped") != std::string::npos; }, 5000))
      << Diagnostics();
  ASSERT_TRUE(TrayHas("the document saver has ended after the stop", 15000)) << Diagnostics();
  EXPECT_EQ(folder_.Read("bin/docguard.args").find("done"), std::string::npos);
  EXPECT_EQ(Shown("Documents were not saved"), 0);
  EXPECT_EQ(Shown("UPS no longer receiving AC utility power"), 1);
  EXPECT_TRUE(PowerActions().empty());
  // Each balloon replaced the one before.
  for (std::size_t i = 1; i < session_->Notifications().size(); ++i) {
    EXPECT_NE(session_->Notifications()[i].replaces, 0u);
  }
}

// A document saver that fails: the user learns that the documents were
// not saved.
TEST_F(KelvouserTest, ADocumentSaverThatFailsIsReported) {
  setenv("AMBERVALE_POWER_HIBERNATE", "no", 1);
  WriteOutageSettings(folder_, 2);
  folder_.Write("bin/docguard.seconds", "1");
  folder_.Write("bin/docguard.status", "1");
  ASSERT_NO_FATAL_FAILURE(StartWithoutDisplay());
  ASSERT_TRUE(Control("ac off"));
  ASSERT_TRUE(TrayHas("document saver started", 20000)) << Diagnostics();
  ASSERT_TRUE(WaitUntil([&] { return Shown("Documents were not saved") == 1; }, 15000)) << Diagnostics();
  EXPECT_THAT(session_->Notifications().back().body, ::testing::HasSubstr("status 1"));
  EXPECT_TRUE(TrayHas("the document saver failed with status 1: documents were not saved"));
  ASSERT_TRUE(Control("ac on"));
}

// A power-off that the system refuses: kelvod reports it in the shutdown
// reply, and the tray tells the user that the computer is still on.
TEST_F(KelvouserTest, ARefusedPowerOffIsShownToTheUser) {
  setenv("AMBERVALE_POWER_HIBERNATE", "no", 1);
  setenv("AMBERVALE_POWER_OFF", "refuse", 1);
  setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + folder_.Path("no-bus")).c_str(), 1);
  WriteOutageSettings(folder_, 2);
  folder_.Write("bin/docguard.seconds", "0");
  ASSERT_NO_FATAL_FAILURE(StartWithoutDisplay());
  unsetenv("AMBERVALE_POWER_OFF");
  unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  ASSERT_TRUE(Control("ac off"));
  ASSERT_TRUE(WaitUntil([&] { return PowerActions().size() == 1; }, 30000)) << Diagnostics();
  EXPECT_EQ(PowerActions(), std::vector<std::string>{"power off refused"});
  ASSERT_TRUE(WaitUntil([&] { return Shown("The computer was not shut down") == 1; }, 15000)) << Diagnostics();
  EXPECT_THAT(session_->Notifications().back().body,
              ::testing::HasSubstr("The system refused to power the computer off."));
  EXPECT_TRUE(TrayHas("tooltip \"The computer was not shut down - Ambervale Personal Edition\"")) << Diagnostics();
  // Told once, though every report names it until the next shutdown.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_EQ(Shown("The computer was not shut down"), 1) << Diagnostics();
  ASSERT_TRUE(Control("ac on"));
}

// The states shown agree with the UPS through a whole outage that ends in
// a (recorded) hibernate: the mains is "restored" only when the UPS reports
// utility power again, never at the moment kelvod stops monitoring; with
// the UPS's output cut the tray says so, not "charging"; and when the mains
// returns the on-battery text goes.
TEST_F(KelvouserTest, TheStatesShownAgreeWithTheUpsThroughAHibernateAndTheOutputCut) {
  setenv("AMBERVALE_POWER_HIBERNATE", "yes", 1);
  folder_.Write("configuration.xml",
                "<configuration><runtime><type>preserve</type><preserve>3</preserve></runtime></configuration>");
  folder_.Write("shutdown.xml",
                "<shutdown><power_outage><warning_sustained>1</warning_sustained></power_outage>"
                "<hibernate><off><delay>4</delay></off></hibernate>"
                "<external_command><enable>no</enable></external_command></shutdown>");
  ASSERT_NO_FATAL_FAILURE(StartWithoutDisplay());
  ASSERT_TRUE(Control("ac off"));
  ASSERT_TRUE(WaitUntil([&] { return Shown("UPS no longer receiving AC utility power") == 1; })) << Diagnostics();
  ASSERT_TRUE(WaitUntil([&] { return PowerActions().size() == 1; }, 20000)) << Diagnostics();
  EXPECT_EQ(PowerActions(), std::vector<std::string>{"hibernate"});
  ASSERT_TRUE(WaitUntil([&] { return !OutputIsOn(); }, 10000)) << Query("status");
  ASSERT_TRUE(TrayHas("tooltip \"UPS output is switched off - Ambervale Personal Edition\"")) << Diagnostics();
  // A few polls with the output off and the mains still away.
  std::this_thread::sleep_for(std::chrono::milliseconds(3500));
  EXPECT_EQ(Shown("Utility power restored to UPS"), 0) << Diagnostics();
  EXPECT_EQ(TrayCount("tooltip \"UPS charging"), 0) << Diagnostics();
  EXPECT_EQ(TrayCount("tooltip \"Veltrix Ambervale Personal Edition\""), 1) << Diagnostics();  // the start only

  ASSERT_TRUE(Control("ac on"));
  if (!WaitUntil([&] { return OutputIsOn(); }, 3000)) {
    ASSERT_TRUE(Control("output on"));
  }
  ASSERT_TRUE(WaitUntil([&] { return Shown("Utility power restored to UPS") == 1; }, 15000)) << Diagnostics();
  ASSERT_TRUE(TrayHas("tooltip \"UPS charging - Ambervale Personal Edition\"")) << Diagnostics();
  // The last text shown is no longer the on-battery one.
  const std::string trace = TrayTrace();
  const auto last = trace.rfind("tooltip \"");
  EXPECT_EQ(trace.find("UPS is on battery power", last), std::string::npos) << trace.substr(last);
  EXPECT_EQ(Shown("Utility power restored to UPS"), 1);
}

// The main window is found beside kelvouser, in the build tree or on the
// search path, and opened from the notice that a desktop without status
// items shows; where it is nowhere, the user is told so.
TEST_F(KelvouserTest, TheNoticeOfADesktopWithoutStatusItemsOpensTheWindowWhereverItIs) {
  // The build puts kelvo in its own folder of the tree.
  const std::filesystem::path build = std::filesystem::path(KELVOUSER_PATH).parent_path().parent_path();
  ASSERT_EQ(std::filesystem::relative(KELVO_PATH, build), "client/kelvo");
  const std::string kelvo = "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" + folder_.Path("kelvo.args") + "'\n";
  struct Case {
    const char* name;
    const char* kelvo_at;  // under the test folder; null: nowhere
    const char* tray_at;   // kelvouser's folder under the test folder
  } cases[] = {
      {"on the search path", "path/kelvo", "bin"},
      {"in the build tree", "tree/client/kelvo", "tree/tray"},
      {"nowhere", nullptr, "bin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(folder_.Path("path"));
    std::filesystem::remove_all(folder_.Path("tree"));
    std::remove(folder_.Path("kelvo.args").c_str());
    std::remove(folder_.Path("tray.txt").c_str());
    if (c.kelvo_at != nullptr) {
      std::filesystem::create_directories(std::filesystem::path(folder_.Path(c.kelvo_at)).parent_path());
      folder_.Write(c.kelvo_at, kelvo);
      chmod(folder_.Path(c.kelvo_at).c_str(), 0755);
    }
    if (std::string(c.tray_at) == "tree/tray") {
      std::filesystem::create_directories(folder_.Path("tree/tray"));
      folder_.Write("tree/CMakeCache.txt", "");
      std::filesystem::copy_file(KELVOUSER_PATH, folder_.Path("tree/tray/kelvouser"));
    }
    ui::ScopedEnv path("PATH", folder_.Path("path") + ":/usr/bin:/bin");
    session_ = std::make_unique<DesktopSession>(DesktopSession::Options{.watcher = false, .actions = true});
    ASSERT_EQ(session_->Unavailable(), "");
    StartTray(folder_.Path(c.tray_at));
    ASSERT_TRUE(WaitUntil([&] { return Shown("The Ambervale status icon cannot be shown") == 1; }, 15000))
        << Diagnostics();
    unsigned id = 0;
    for (const auto& n : session_->Notifications()) {
      if (n.title == "The Ambervale status icon cannot be shown") id = n.id;
    }
    ASSERT_TRUE(session_->InvokeAction(id, "open"));
    if (c.kelvo_at != nullptr) {
      ASSERT_TRUE(WaitUntil([&] { return !folder_.Read("kelvo.args").empty(); })) << Diagnostics();
      EXPECT_EQ(folder_.Read("kelvo.args"), folder_.Path(c.kelvo_at) + "\nmain\n");
      EXPECT_EQ(Shown("The Ambervale window cannot be opened"), 0);
    } else {
      ASSERT_TRUE(WaitUntil([&] { return Shown("The Ambervale window cannot be opened") == 1; })) << Diagnostics();
      EXPECT_EQ(session_->Notifications().back().body,
                "The program kelvo was found neither beside kelvouser nor on the search path.");
    }
    StopTray(SIGTERM);
    session_.reset();
  }
}

TEST_F(KelvouserTest, CancelInTheCountdownAbortsTheShutdownOnce) {
  setenv("AMBERVALE_POWER_HIBERNATE", "yes", 1);
  WriteOutageSettings(folder_, 60);
  session_ = std::make_unique<DesktopSession>();
  ASSERT_EQ(session_->Unavailable(), "");
  StartDaemon();
  ASSERT_TRUE(TraceHas("OnDeviceConnected(): connected")) << Trace();
  StartTray();
  ASSERT_TRUE(Control("ac off"));
  ASSERT_TRUE(TrayHas("countdown 1 opens: hibernate in ")) << Diagnostics();
  ASSERT_TRUE(WaitUntil([&] { return DialogOnScreen(); }, 5000)) << Diagnostics();
  // Focus on the dialog, then Tab to Cancel and Enter, as a user would.
  auto typed = session_->Run(
      "xdotool search --sync --name '^Warning - Ambervale Personal Edition$' windowfocus --sync && "
      "xdotool key --delay 100 Tab Return");
  ASSERT_EQ(typed.first, 0) << typed.second;
  ASSERT_TRUE(TraceHas("CancelShutdownProcedure(): shutdown aborted")) << Diagnostics();
  EXPECT_TRUE(WaitUntil([&] { return !DialogOnScreen(); }, 5000));
  std::this_thread::sleep_for(std::chrono::milliseconds(3000));
  EXPECT_EQ(Count("CancelShutdownProcedure(): shutdown aborted"), 1) << Diagnostics();
  EXPECT_EQ(TrayCount("cancelled: abort"), 1);
  EXPECT_TRUE(PowerActions().empty());
  EXPECT_EQ(TrayCount("document saver started"), 0);
}

// A German desktop: the language file that ships beside the program is
// found from the locale, and balloons, the status item and the countdown
// dialog speak German.
TEST_F(KelvouserTest, InAGermanSessionBalloonsTooltipAndDialogAreGerman) {
  setenv("AMBERVALE_POWER_HIBERNATE", "yes", 1);
  WriteOutageSettings(folder_, 60);
  session_ = std::make_unique<DesktopSession>();
  ASSERT_EQ(session_->Unavailable(), "");
  const std::string locales = session_->AddLocale("de_DE");
  ASSERT_NE(locales, "") << "localedef de_DE failed (package locales)";
  // As installed: the language files in the program's "../languages".
  std::filesystem::create_directory_symlink(TRAY_LANGUAGES, folder_.Path("languages"));
  ui::ScopedEnv path("LOCPATH", locales), lang("LANG", "de_DE.UTF-8"), all("LC_ALL", std::nullopt),
      messages("LC_MESSAGES", std::nullopt), language("LANGUAGE", std::nullopt),
      dir("AMBERVALE_LANGUAGE_DIR", std::nullopt);
  StartDaemon();
  ASSERT_TRUE(TraceHas("OnDeviceConnected(): connected")) << Trace();
  StartTray();
  ASSERT_TRUE(TrayHas("tray: start")) << Diagnostics();
  ASSERT_TRUE(Control("ac off"));
  ASSERT_TRUE(WaitUntil([&] { return Shown("Die USV erhält keinen Netzstrom mehr") == 1; })) << Diagnostics();
  EXPECT_EQ(session_->Notifications().back().body, "Ihre USV versorgt Ihre Geräte jetzt aus der Batterie.");
  EXPECT_TRUE(WaitUntil([&] {
    return session_->ItemProperty("kelvouser", "Title").find("USV im Batteriebetrieb - Restlaufzeit unter ") !=
           std::string::npos;
  })) << session_->ItemProperty("kelvouser", "Title");
  EXPECT_TRUE(WaitUntil(
      [&] { return session_->Run("xdotool search --name '^Warnung - Ambervale Personal Edition$'").first == 0; },
      15000))
      << Diagnostics();
}

// The desktop's session manager: kelvouser registers, says yes when asked
// whether the session may end, and ends (exit 0, its item gone from the
// bus) when the session manager ends the session or stops it; ended by a
// signal, it leaves the session manager's list.
TEST_F(KelvouserTest, TheSessionManagerIsAnsweredAndEndsTheTray) {
  struct Case {
    const char* end;
    int responses;  // EndSessionResponse calls in all
  } cases[] = {{"EndSession", 2}, {"Stop", 1}, {"SIGTERM", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.end);
    session_ = std::make_unique<DesktopSession>(DesktopSession::Options{.session_manager = true});
    ASSERT_EQ(session_->Unavailable(), "");
    std::remove(folder_.Path("tray.txt").c_str());
    StartTray();
    ASSERT_TRUE(TrayHas("registered with the session manager as /org/gnome/SessionManager/Client1"))
        << Diagnostics() << session_->SessionManagerCalls();
    EXPECT_THAT(session_->SessionManagerCalls(), ::testing::HasSubstr("RegisterClient \"kelvouser\" \"\""));
    ASSERT_TRUE(WaitUntil([&] { return !session_->ItemProperty("kelvouser", "Title").empty(); })) << Diagnostics();

    ASSERT_TRUE(session_->SendSessionSignal("QueryEndSession"));
    EXPECT_TRUE(WaitUntil([&] {
      return session_->SessionManagerCalls().find("EndSessionResponse True \"\"") != std::string::npos;
    })) << session_->SessionManagerCalls();
    EXPECT_FALSE(tray_->Wait(500));  // asked, not ended

    if (std::string(c.end) == "SIGTERM") {
      kill(tray_->GetProcessId(), SIGTERM);
    } else {
      ASSERT_TRUE(session_->SendSessionSignal(c.end));
    }
    ASSERT_TRUE(tray_->Wait(10000)) << Diagnostics();
    EXPECT_EQ(tray_->GetExitCode(), 0);
    tray_.reset();
    EXPECT_TRUE(TrayHas("tray: the session ends"));
    const std::string calls = session_->SessionManagerCalls();
    int responses = 0;
    for (auto at = calls.find("EndSessionResponse True"); at != std::string::npos;
         at = calls.find("EndSessionResponse True", at + 1)) {
      ++responses;
    }
    EXPECT_EQ(responses, c.responses) << calls;
    EXPECT_THAT(calls, ::testing::HasSubstr("UnregisterClient \"/org/gnome/SessionManager/Client1\""));
    EXPECT_EQ(session_->ItemProperty("kelvouser", "Title"), "");
    session_.reset();
  }
}

// The session ends while kelvod counts down to a shutdown: kelvouser does
// not hold up the logout, and its dialog goes without cancelling the
// shutdown, which kelvod carries on.
TEST_F(KelvouserTest, TheSessionEndingDuringACountdownLeavesTheShutdownRunning) {
  setenv("AMBERVALE_POWER_HIBERNATE", "yes", 1);
  WriteOutageSettings(folder_, 60);
  session_ = std::make_unique<DesktopSession>(DesktopSession::Options{.session_manager = true});
  ASSERT_EQ(session_->Unavailable(), "");
  StartDaemon();
  ASSERT_TRUE(TraceHas("OnDeviceConnected(): connected")) << Trace();
  StartTray();
  ASSERT_TRUE(TrayHas("registered with the session manager")) << Diagnostics();
  ASSERT_TRUE(Control("ac off"));
  ASSERT_TRUE(TrayHas("countdown 1 opens: hibernate in ")) << Diagnostics();
  ASSERT_TRUE(WaitUntil([&] { return DialogOnScreen(); }, 5000)) << Diagnostics();

  ASSERT_TRUE(session_->SendSessionSignal("QueryEndSession"));
  EXPECT_TRUE(WaitUntil([&] {
    return session_->SessionManagerCalls().find("EndSessionResponse True") != std::string::npos;
  })) << session_->SessionManagerCalls();
  ASSERT_TRUE(session_->SendSessionSignal("EndSession"));
  ASSERT_TRUE(tray_->Wait(10000)) << Diagnostics();
  EXPECT_EQ(tray_->GetExitCode(), 0);
  tray_.reset();
  EXPECT_FALSE(DialogOnScreen());
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));
  EXPECT_EQ(Count("CancelShutdownProcedure(): shutdown aborted"), 0) << Diagnostics();
  EXPECT_EQ(TrayCount("cancelled: abort"), 0);
}

TEST_F(KelvouserTest, OneInstancePerSessionAndStopEndsIt) {
  session_ = std::make_unique<DesktopSession>(DesktopSession::Options{.display = false, .watcher = false});
  ASSERT_EQ(session_->Unavailable(), "");
  StartTray();
  ASSERT_TRUE(TrayHas("tray: start")) << Diagnostics();
  // Without kelvod the tray says so.
  EXPECT_TRUE(TrayHas("tooltip \"Ambervale Personal Edition Service is not running\"")) << Diagnostics();
  // Without a session manager the signal ends the session, as said once.
  EXPECT_EQ(TrayCount("no session manager"), 1) << Diagnostics();
  auto second = session_->Run("'" + bin_ + "/kelvouser'");
  EXPECT_EQ(second.first, 255) << second.second;
  auto stop = session_->Run("'" + bin_ + "/kelvouser' -stop");
  EXPECT_EQ(stop.first, 0) << stop.second;
  EXPECT_TRUE(tray_->Wait(5000));
  EXPECT_EQ(tray_->GetExitCode(), 0);
  EXPECT_TRUE(TrayHas("tray: the session ends"));
  EXPECT_EQ(session_->Run("'" + bin_ + "/kelvouser' -stop").first, 0);  // nobody to stop
  EXPECT_EQ(session_->Run("'" + bin_ + "/kelvouser' --bogus").first, 2);
}

// Another user (nobody) squats on every name it can reach: the abstract
// socket name that would be this user's lock, and files in this user's
// runtime folder. The user's tray still starts, and "-stop" ends the
// user's own tray and never signals the other user's process.
TEST_F(KelvouserTest, AnotherUserCanNeitherHoldTheLockNorBeSignalledByStop) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a process as another user";
  session_ = std::make_unique<DesktopSession>(DesktopSession::Options{.display = false, .watcher = false});
  ASSERT_EQ(session_->Unavailable(), "");
  const std::string runtime = std::getenv("XDG_RUNTIME_DIR");
  const char* session = std::getenv("XDG_SESSION_ID");
  const std::string abstract = "ambervale:" + utility::IpcNames::Folder() + "/kelvouser/0" +
                               (session != nullptr && *session != '\0' ? "/" + std::string(session) : "");
  const std::string squatter =
      "import socket, time\n"
      "s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)\n"
      "s.bind('\\0" + abstract + "')\n"
      "for name in ('kelvouser.lock', 'kelvouser.socket'):\n"
      "    try:\n"
      "        open('" + runtime + "/' + name, 'w')\n"
      "    except OSError:\n"
      "        pass\n"
      "open('" + folder_.Path("squatting") + "', 'w')\n"
      "time.sleep(60)\n";
  folder_.Write("squatter.py", squatter);
  chmod(folder_.Path().c_str(), 0777);
  chmod(folder_.Path("squatter.py").c_str(), 0644);
  auto other = system::System::Instance().CreateProcess();
  ASSERT_TRUE(other->Start("/usr/bin/setpriv", "--reuid=65534 --regid=65534 --clear-groups /usr/bin/python3 " +
                                                   folder_.Path("squatter.py"),
                           "", system::Process::kDetached));
  ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(folder_.Path("squatting")); })) << "squatter";

  StartTray();
  ASSERT_TRUE(TrayHas("tray: start")) << Diagnostics();
  EXPECT_FALSE(tray_->Wait(500));
  auto stop = session_->Run("'" + bin_ + "/kelvouser' -stop");
  EXPECT_EQ(stop.first, 0) << stop.second;
  EXPECT_TRUE(tray_->Wait(5000));
  EXPECT_EQ(other->Poll(), system::Process::kRunning);
  // With the user's tray gone, "-stop" finds nobody to stop and signals no one.
  EXPECT_EQ(session_->Run("'" + bin_ + "/kelvouser' -stop").first, 0);
  EXPECT_EQ(other->Poll(), system::Process::kRunning);
  other->Terminate();
}

TEST_F(KelvouserTest, ASuspendWarnsWhenTheMachineCannotHibernate) {
  struct Case {
    const char* can_hibernate;
    int warnings;
  } cases[] = {{"na", 1}, {"yes", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.can_hibernate);
    system::posix::FakeLogind logind(std::string("{\"CanHibernate\": \"") + c.can_hibernate + "\"}");
    ASSERT_EQ(logind.Unavailable(), "");
    session_ = std::make_unique<DesktopSession>(DesktopSession::Options{.display = false, .watcher = false});
    ASSERT_EQ(session_->Unavailable(), "");
    std::remove(folder_.Path("tray.txt").c_str());
    StartTray();
    ASSERT_TRUE(TrayHas("tray: start")) << Diagnostics();
    ASSERT_TRUE(system::posix::FakeLogind::WaitUntil([&] { return !logind.Inhibitors().empty(); }));
    ASSERT_TRUE(logind.Emit("PrepareForSleep", true));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(Shown("Your system will enter suspend mode"), c.warnings) << Diagnostics();
    StopTray(SIGTERM);
    session_.reset();
  }
}

}  // namespace
}  // namespace veltrix::kelvo::tray
