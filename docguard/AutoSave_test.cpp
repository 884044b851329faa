#include "docguard/AutoSave.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "docguard/testing/FakeDesktop.h"
#include "docguard/SaveFolder.h"
#include "docguard/posix/Syscall.h"

namespace veltrix::docguard {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Answer = FakeDesktop::Answer;
using OnClose = FakeDesktop::OnClose;
namespace sys = posix::sys;

class AutoSaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = sys::MakeTemporaryDirectory("/tmp/docguard-test.").value;
    ASSERT_FALSE(dir_.empty());
    save_ = dir_ + "/save";
    sys::MakeDirectory(save_, 0700);
    log_ = Logger(true, dir_ + "/log", 4);
  }
  void TearDown() override {
    for (const auto& sub : {save_, dir_}) {
      for (const auto& name : sys::ListDirectory(sub).value) sys::Unlink(sub + "/" + name);
    }
    ::rmdir(save_.c_str());
    ::rmdir(dir_.c_str());
  }

  AutoSave::Options Options() {
    AutoSave::Options o;
    o.save_directory = save_;
    o.record_enabled = true;
    o.record_file = dir_ + "/saved";
    return o;
  }
  std::string LogText() { return sys::ReadFile(dir_ + "/log", 1 << 20).value; }
  std::string RecordText() { return sys::ReadFile(dir_ + "/saved", 1 << 20).value; }

  std::string dir_, save_;
  Logger log_;
  FakeClock clock_;
  FakeDesktop desktop_{clock_};
};

TEST_F(AutoSaveTest, NothingToServeEndsAtOnceWithZero) {
  desktop_.Add(0x100, "Owned", 1).top.has_owner = true;
  desktop_.Add(0x200, "Withdrawn", 2).top.visible = false;
  desktop_.Add(0x300, "Dock", 3).top.normal = false;
  desktop_.Add(0x400, "Legacy", 4).top.takes_close = false;
  desktop_.Add(0x500, "Secret notes", 5);
  auto o = Options();
  o.exceptions = {"secret"};
  AutoSave run(desktop_, clock_, log_, o);
  std::uint64_t start = clock_.NowMs();
  EXPECT_EQ(run.Run(), 0);
  EXPECT_EQ(clock_.NowMs(), start);
  EXPECT_TRUE(desktop_.actions.empty());
  std::string log = LogText();
  EXPECT_THAT(log, HasSubstr("skip NOT null Owner window [Owned](0x100)"));
  EXPECT_THAT(log, HasSubstr("skip NOT visible window [Withdrawn](0x200)"));
  EXPECT_THAT(log, HasSubstr("skip TOOL window [Dock](0x300)"));
  EXPECT_THAT(log, HasSubstr("[Legacy](0x400) takes no close request; left alone"));
  EXPECT_THAT(log, HasSubstr("[Secret notes](0x500) is exception"));
  EXPECT_THAT(log, HasSubstr("stop save file procedure\n"));
}

TEST(FirstFileIndex, NumbersAfterTheBaseName) {
  struct Case {
    std::vector<std::string> names;
    int first;
  } cases[] = {
      {{}, 1},
      {{"temp0007", "temp0012", "notes"}, 13},
      {{"temp", "tempx", "Temp0040"}, 1},
      {{"temp12.txt", "temp3"}, 13},
      {{"temp99999999999999"}, 1000000000},
  };
  for (const auto& c : cases) EXPECT_EQ(FirstFileIndex(c.names, "temp"), c.first) << c.names.size();
}

// Applications the desktop cannot reach (on Wayland: neither on the
// accessibility bus nor X11 clients) are named, and the run does not
// report success even when every window it could ask agreed.
TEST_F(AutoSaveTest, ApplicationsOutOfReachAreNamedAndTheRunFails) {
  struct Case {
    bool with_window;
    std::vector<std::string> unreachable;
    int code;
  };
  const Case cases[] = {
      {true, {"flower (process 42)"}, AutoSave::kNotEverythingReached},
      {false, {"flower (process 42)", "clock (process 43)"}, AutoSave::kNotEverythingReached},
      {true, {}, 0},
  };
  for (const Case& c : cases) {
    FakeDesktop desktop{clock_};
    if (c.with_window) desktop.Add(0x100, "Editor", 7);
    desktop.unreachable = c.unreachable;
    sys::Unlink(dir_ + "/log");
    AutoSave run(desktop, clock_, log_, Options());
    EXPECT_EQ(run.Run(), c.code);
    std::string log = LogText();
    for (const std::string& application : c.unreachable) {
      EXPECT_THAT(log, HasSubstr(application + " is neither on the accessibility bus nor an X11 client"));
    }
    if (!c.unreachable.empty()) {
      EXPECT_THAT(log, HasSubstr("not everything was closed: " + std::to_string(c.unreachable.size()) +
                                 " application(s) could not be reached"));
    }
    // The windows it could ask were asked all the same.
    if (c.with_window) {
      EXPECT_THAT(log, HasSubstr("Post WM_QUERYENDSESSION to [Editor](0x100)"));
    }
  }
}

TEST_F(AutoSaveTest, FileNamePromptGetsTheNextFreeNameAndARecordLine) {
  for (const char* name : {"temp0007", "temp0012", "notes"}) sys::AppendToFile(save_ + "/" + name, "x");
  auto& w = desktop_.Add(0x100, "Untitled\tdraft\n1", 42);
  w.on_close = OnClose::kPrompt;
  w.prompt.edit_field = true;
  w.prompt.answered_by = Answer::kButton;
  AutoSave run(desktop_, clock_, log_, Options());
  EXPECT_EQ(run.Run(), 0);
  EXPECT_THAT(desktop_.saved_files, ElementsAre(save_ + "/temp0013"));
  EXPECT_EQ(sys::ReadFile(save_ + "/temp0013", 100).value, "typed words");
  EXPECT_EQ(RecordText(), "Untitled draft 1\t" + save_ + "/temp0013\n");
  EXPECT_EQ(run.next_file_index(), 14);
  EXPECT_THAT(LogText(), HasSubstr("first saved file index is : 13\n"));
  EXPECT_THAT(LogText(), HasSubstr("return from WM_QUERYENDSESSION with result 0x1"));
}

TEST_F(AutoSaveTest, QuestionPromptStepSequence) {
  auto& w = desktop_.Add(0x100, "Editor", 42);
  w.on_close = OnClose::kPrompt;
  w.prompt.buttons = {"Cancel", "No", "Yes"};
  w.prompt.keep = "Yes";  // pressed, but the prompt stays
  std::uint64_t start = clock_.NowMs();
  AutoSave run(desktop_, clock_, log_, Options());
  ASSERT_FALSE(run.Start());
  for (int i = 0; i < 12; ++i) {
    clock_.WaitUntil(clock_.NowMs() + 100);
    run.OnPromptTimer();
    run.RunQueuedSteps();
  }
  // The query at start; then the button that keeps the work every 200 ms
  // while the prompt stays, and a close request at the tenth step.
  EXPECT_THAT(desktop_.ActionsOn(0x100, start), ElementsAre("0 close"));
  EXPECT_THAT(desktop_.ActionsOn(0x101, start),
              ElementsAre("100 press Yes", "300 press Yes", "500 press Yes", "700 press Yes", "1000 close"));
  EXPECT_TRUE(run.windows().at(0x100).state & AutoSave::kPromptStuck);
  EXPECT_THAT(LogText(), HasSubstr("WARNING: Can't close the popup-wnd"));
}

// Prompts as real editors raise them: Cancel first, the keep button last or
// first, some with nothing to press that would keep the work, some not on
// the accessibility bus (Enter then presses their default button).
TEST_F(AutoSaveTest, QuestionPromptGetsTheButtonThatKeepsTheWorkNeverCancel) {
  struct Case {
    std::vector<std::string> buttons;
    std::string keep;
    bool accessible;
    std::vector<std::string> actions;
    int code;
  } cases[] = {
      {{"Don't Save", "Cancel", "Save"}, "Save", true, {"100 press Save"}, 0},
      {{"Save", "Don't Save", "Cancel"}, "Save", true, {"100 press Save"}, 0},
      {{"Cancel", "No", "Yes"}, "Yes", true, {"100 press Yes"}, 0},
      {{"Don't Save", "Save"}, "Save", false, {"100 key Return"}, 0},
      // Nothing would keep the work: no button is pressed, the prompt is
      // asked to close at the tenth step and the run ends at 60 s.
      {{"Cancel", "Close without Saving"}, "", true, {"1000 close"}, -1},
  };
  for (const auto& c : cases) {
    FakeClock clock;
    FakeDesktop desktop(clock);
    auto& w = desktop.Add(0x100, "Editor", 42);
    w.on_close = OnClose::kPrompt;
    w.prompt.buttons = c.buttons;
    w.prompt.keep = c.keep;
    w.prompt.accessible = c.accessible;
    w.prompt.answered_by = Answer::kReturn;
    std::uint64_t start = clock.NowMs();
    AutoSave run(desktop, clock, log_, Options());
    EXPECT_EQ(run.Run(), c.code) << c.buttons[0];
    EXPECT_THAT(desktop.ActionsOn(0x101, start), ElementsAre(c.actions[0])) << c.buttons[0];
  }
}

// A file chooser checks the typed name before its Save button takes it;
// Enter or a click before that does nothing.
TEST_F(AutoSaveTest, NamePromptIsConfirmedOnceItsSaveButtonIsSensitive) {
  auto& w = desktop_.Add(0x100, "*Untitled 1 - Mousepad", 42);
  w.on_close = OnClose::kPrompt;
  w.prompt.edit_field = true;
  w.prompt.accept_delay_ms = 700;
  w.prompt.answered_by = Answer::kButton;
  std::uint64_t start = clock_.NowMs();
  AutoSave run(desktop_, clock_, log_, Options());
  EXPECT_EQ(run.Run(), 0);
  EXPECT_THAT(desktop_.ActionsOn(0x101, start), ElementsAre("100 text " + save_ + "/temp0001", "800 press Save"));
  EXPECT_EQ(sys::ReadFile(save_ + "/temp0001", 100).value, "typed words");
  EXPECT_EQ(RecordText(), "*Untitled 1 - Mousepad\t" + save_ + "/temp0001\n");
}

// The record lists a save only once the file holds the work and the window
// went away or lost its changed mark.
TEST_F(AutoSaveTest, RecordListsOnlySavesThatHappened) {
  struct Case {
    const char* what;
    bool writes_file;
    bool owner_vanishes;
    std::string title_after;
    bool recorded;
    const char* log;
  } cases[] = {
      {"saved, window gone", true, true, "", true, "saved [*Untitled 1]"},
      {"saved, mark gone", true, false, "notes", true, "saved [*Untitled 1]"},
      {"no file, window gone", false, true, "", false, "went away without saving"},
      {"saved, still marked", true, false, "*Untitled 1", false, "did not save"},
  };
  for (const auto& c : cases) {
    for (const auto& name : sys::ListDirectory(save_).value) sys::Unlink(save_ + "/" + name);
    sys::Unlink(dir_ + "/saved");
    sys::Unlink(dir_ + "/log");
    FakeClock clock;
    FakeDesktop desktop(clock);
    auto& w = desktop.Add(0x100, "*Untitled 1", 42);
    w.on_close = OnClose::kPrompt;
    w.prompt.edit_field = true;
    w.prompt.answered_by = Answer::kButton;
    w.prompt.writes_file = c.writes_file;
    w.prompt.owner_vanishes = c.owner_vanishes;
    if (!c.title_after.empty() && c.title_after[0] == '*') w.prompt.after_save = OnClose::kIgnore;
    AutoSave run(desktop, clock, log_, Options());
    ASSERT_FALSE(run.Start());
    for (int i = 0; i < 3; ++i) {
      clock.WaitUntil(clock.NowMs() + 100);
      run.OnPromptTimer();
      run.RunQueuedSteps();
    }
    if (!c.owner_vanishes) {
      // The editor renamed its window after the save (or left its mark).
      for (int i = 0; i < 700; ++i) {
        clock.WaitUntil(clock.NowMs() + 100);
        run.OnPromptTimer();
        if (clock.NowMs() % 1000 == 0) run.OnWatchdog();
        run.RunQueuedSteps();
        if (i == 0) desktop.SetTitle(0x100, c.title_after);
        if (run.exit_code()) break;
      }
    } else {
      clock.WaitUntil(clock.NowMs() + 100);
      run.OnPromptTimer();
    }
    EXPECT_EQ(RecordText(), c.recorded ? "*Untitled 1\t" + save_ + "/temp0001\n" : "") << c.what;
    EXPECT_THAT(LogText(), HasSubstr(c.log)) << c.what;
  }
}

TEST_F(AutoSaveTest, FileNamePromptStepSequenceWhenThePromptStays) {
  auto& w = desktop_.Add(0x100, "Editor", 42);
  w.on_close = OnClose::kPrompt;
  w.prompt.edit_field = true;
  w.prompt.finds_before_visible = 3;  // the field shows 300 ms after the prompt
  std::uint64_t start = clock_.NowMs();
  AutoSave run(desktop_, clock_, log_, Options());
  ASSERT_FALSE(run.Start());
  for (int i = 0; i < 8; ++i) {
    clock_.WaitUntil(clock_.NowMs() + 100);
    run.OnPromptTimer();
    run.RunQueuedSteps();
  }
  EXPECT_THAT(desktop_.ActionsOn(0x101, start),
              ElementsAre("400 text " + save_ + "/temp0001", "400 press Save", "900 close"));
  EXPECT_TRUE(run.windows().at(0x100).state & AutoSave::kPromptStuck);
  EXPECT_EQ(run.next_file_index(), 2);
}

TEST_F(AutoSaveTest, PromptUpBeforeAnyQueryIsClosedNotAnswered) {
  auto& w = desktop_.Add(0x100, "Editor", 42);
  w.prompt_up_at_start = true;
  w.prompt.edit_field = true;
  w.prompt.answered_by = Answer::kClose;
  w.prompt.owner_vanishes = false;
  w.on_close = OnClose::kVanish;
  AutoSave run(desktop_, clock_, log_, Options());
  EXPECT_EQ(run.Run(), 0);
  // The prompt is closed untouched; the window, then without a prompt, gets
  // its query 5 s later from the idle step.
  EXPECT_THAT(desktop_.ActionsOn(0x101), ElementsAre("1100 close"));
  EXPECT_THAT(desktop_.ActionsOn(0x100), ElementsAre("6200 close"));
  EXPECT_THAT(LogText(), HasSubstr("after a idle time(no popup active)"));
}

TEST_F(AutoSaveTest, WatchdogScheduleForAWindowThatNeverCloses) {
  desktop_.Add(0x100, "Stubborn", 42).on_close = OnClose::kIgnore;
  desktop_.Add(0x200, "Obedient", 43);
  std::uint64_t start = clock_.NowMs();
  AutoSave run(desktop_, clock_, log_, Options());
  EXPECT_EQ(run.Run(), -1);
  // Queried at start, again by the idle step every 5001 ms while no prompt
  // shows, and once more at every 5 s check after 30 s.
  std::vector<std::string> closes = desktop_.ActionsOn(0x100, start);
  EXPECT_EQ(closes.front(), "0 close");
  EXPECT_THAT(closes, ::testing::Contains("5100 close"));
  EXPECT_THAT(closes, ::testing::Contains("36000 close"));
  EXPECT_THAT(closes, ::testing::Contains("61000 close"));
  EXPECT_THAT(desktop_.ActionsOn(0, start), ElementsAre("61000 end 42"));
  EXPECT_EQ(clock_.NowMs() - start, 61000u);
  EXPECT_THAT(desktop_.ActionsOn(0x200, start), ElementsAre("0 close"));
  std::string log = LogText();
  for (const char* m : {"watchdog: check dead window", "watchdog: check popup-wnd hang",
                        "watchdog: check window whcih never post QES", "watchdog: check window which QES result is FALSE",
                        "watchdog: post WM_QUIT for windows which QES result false",
                        "watchdog: terminate process which QES result false", "watchdog: force quit this program"}) {
    EXPECT_THAT(log, HasSubstr(m));
  }
  EXPECT_EQ(run.watchdog_tick(), 61);
}

TEST_F(AutoSaveTest, WindowNeverQueriedGetsTheQueryAtFifteenSeconds) {
  auto& w = desktop_.Add(0x100, "Busy", 42);
  w.prompt_up_at_start = true;  // a prompt that ignores every close
  w.on_close = OnClose::kIgnore;
  std::uint64_t start = clock_.NowMs();
  AutoSave run(desktop_, clock_, log_, Options());
  ASSERT_FALSE(run.Start());
  while (clock_.NowMs() - start < 17000) {
    std::uint64_t now = clock_.NowMs();
    clock_.WaitUntil(now + 100);
    run.OnPromptTimer();
    if ((clock_.NowMs() - start) % 1000 == 0) run.OnWatchdog();
    run.RunQueuedSteps();
  }
  EXPECT_THAT(desktop_.ActionsOn(0x100, start), ElementsAre("16000 close"));
  EXPECT_TRUE(run.windows().at(0x100).state & AutoSave::kQuerySent);
}

TEST_F(AutoSaveTest, IdleStepLeavesAlreadyAskedWindowsOfASharedProcessAlone) {
  desktop_.Add(0x100, "One", 42).on_close = OnClose::kIgnore;
  desktop_.Add(0x200, "Two", 42).on_close = OnClose::kIgnore;
  std::uint64_t start = clock_.NowMs();
  AutoSave run(desktop_, clock_, log_, Options());
  EXPECT_EQ(run.Run(), -1);
  EXPECT_TRUE(run.windows().at(0x100).shared_process);
  // Only the query at start and the watchdog's requests after 30 s.
  EXPECT_THAT(desktop_.ActionsOn(0x100, start),
              ElementsAre("0 close", "36000 close", "41000 close", "46000 close", "51000 close", "56000 close",
                          "61000 close"));
}

TEST_F(AutoSaveTest, SingleWindowWordProcessorIsClosedInsteadOfQueried) {
  desktop_.Add(0x100, "Report - AbiWord", 42).executable = "abiword";
  AutoSave one(desktop_, clock_, log_, Options());
  EXPECT_EQ(one.Run(), 0);
  EXPECT_EQ(one.windows().at(0x100).state & (AutoSave::kClosedInstead | AutoSave::kQuerySent),
            AutoSave::kClosedInstead);

  FakeDesktop two_windows(clock_);
  two_windows.Add(0x100, "A - AbiWord", 42).executable = "abiword";
  two_windows.Add(0x200, "B - AbiWord", 42).executable = "abiword";
  AutoSave two(two_windows, clock_, log_, Options());
  EXPECT_EQ(two.Run(), 0);
  EXPECT_EQ(two.windows().at(0x100).state & (AutoSave::kClosedInstead | AutoSave::kQuerySent), AutoSave::kQuerySent);
}

TEST_F(AutoSaveTest, ExceptionWindowIsNeverTouched) {
  desktop_.Add(0x100, "ÉDITEUR privé", 42).on_close = OnClose::kIgnore;
  desktop_.Add(0x200, "Editor", 43);
  auto o = Options();
  o.exceptions = {"nothing", "éditeur"};
  AutoSave run(desktop_, clock_, log_, o);
  EXPECT_EQ(run.Run(), 0);
  EXPECT_EQ(desktop_.touched.count(0x100), 0u);
  EXPECT_TRUE(desktop_.ActionsOn(0x100).empty());
  EXPECT_EQ(run.windows().count(0x100), 0u);
}

TEST_F(AutoSaveTest, WindowsThatVanishUnaskedEndTheRunAtTheDeadWindowCheck) {
  auto& w = desktop_.Add(0x100, "Editor", 42);
  w.prompt_up_at_start = true;
  w.prompt.answered_by = Answer::kClose;  // closing its prompt ends it, unasked
  std::uint64_t start = clock_.NowMs();
  AutoSave run(desktop_, clock_, log_, Options());
  EXPECT_EQ(run.Run(), -1);
  EXPECT_EQ(clock_.NowMs() - start, 1000u);
  EXPECT_EQ(run.unanswered(), 1);
}

}  // namespace
}  // namespace veltrix::docguard
