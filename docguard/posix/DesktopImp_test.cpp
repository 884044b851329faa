// docguard on a real X11 desktop: Xvfb, a private session bus with the
// accessibility bus, openbox, our GTK test editor and mousepad.

// GoogleTest comes before Xlib, whose macros (None, Bool) clash with it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include "docguard/posix/DesktopImp.h"

#include <X11/Xatom.h>

#include <algorithm>
#include <optional>
#include <cstdio>
#include <memory>

#include "docguard/posix/Syscall.h"
#include "docguard/testing/Session.h"

namespace veltrix::docguard {
namespace {

using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;
namespace sys = posix::sys;

class DocguardOnX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(session_.Start(true)) << session_.error();
    dir_ = session_.folder();
    save_ = dir_ + "/saved files";
  }
  std::string Read(const std::string& path) { return sys::ReadFile(path, 1 << 20).value; }
  // The editor is ready once its window is mapped; the window manager lists
  // it a moment later. Waits up to 5 s for the window titled `title`.
  static std::optional<TopLevelWindow> Listed(posix::DesktopImp& desktop, const std::string& title) {
    for (int tries = 0; tries < 100; ++tries, sys::SleepMilliseconds(50)) {
      for (const TopLevelWindow& w : desktop.ListTopLevelWindows()) {
        if (w.title == title) return w;
      }
    }
    return std::nullopt;
  }
  bool Running(pid_t pid) { return sys::WaitChild(pid, 0).value == -2; }

  testing::Session session_;
  std::string dir_, save_;
};

TEST_F(DocguardOnX11, SavesTheTestEditorsAndLeavesTheExceptionAlone) {
  pid_t a = session_.StartTestEditor({"--title", "Alpha - Test Editor", "--text", "alpha text", "--prompt", "name"});
  pid_t b = session_.StartTestEditor({"--title", "Beta - Test Editor", "--text", "beta text", "--prompt", "name"});
  pid_t c = session_.StartTestEditor({"--title", "Gamma - Test Editor", "--text", "gamma text", "--prompt", "yesno",
                                      "--file", dir_ + "/gamma.txt"});
  pid_t d = session_.StartTestEditor({"--title", "Private diary", "--text", "secret", "--prompt", "yesno", "--file",
                                      dir_ + "/diary.txt"});
  ASSERT_TRUE(a && b && c && d);

  int code = session_.RunDocguard({"-p", save_, "-r", dir_ + "/record", "-l", dir_ + "/log", "-v", "3", "-e",
                                   "PRIVATE"},
                                  50000);
  EXPECT_EQ(code, 0) << Read(dir_ + "/log");
  // Two names were typed, numbered from temp0001 (a prompt that missed its
  // Enter on a loaded machine is asked again and gets the next number).
  std::vector<std::string> saved;
  std::string record = Read(dir_ + "/record");
  for (const auto& name : sys::ListDirectory(save_).value) {
    saved.push_back(Read(save_ + "/" + name));
    EXPECT_THAT(record, HasSubstr(" - Test Editor\t" + save_ + "/" + name + "\n"));
  }
  EXPECT_THAT(saved, UnorderedElementsAre("alpha text", "beta text"));
  EXPECT_THAT(record, HasSubstr("\t" + save_ + "/temp0001\n"));
  EXPECT_EQ(Read(dir_ + "/gamma.txt"), "gamma text");
  for (pid_t editor : {a, b, c}) EXPECT_EQ(session_.Stop(editor), 0);
  // The exception window was never asked: its editor runs on, unsaved.
  EXPECT_TRUE(Running(d));
  EXPECT_FALSE(sys::StatPath(dir_ + "/diary.txt").ok());
  EXPECT_THAT(Read(dir_ + "/log"), HasSubstr("[Private diary]"));
  EXPECT_THAT(Read(dir_ + "/log"), HasSubstr(" is exception"));
}

TEST_F(DocguardOnX11, RefusingWindowEndsTheRunAtSixtySecondsWithItsProcess) {
  pid_t stubborn = session_.StartTestEditor({"--title", "Stubborn", "--text", "x", "--refuse"});
  ASSERT_NE(stubborn, 0);
  std::uint64_t start = sys::MonotonicMilliseconds();
  int code = session_.RunDocguard({"-p", save_, "-l", dir_ + "/log"}, 90000);
  std::uint64_t took = sys::MonotonicMilliseconds() - start;
  EXPECT_EQ(code, 255);  // -1
  EXPECT_GE(took, 60000u);
  EXPECT_EQ(sys::WaitChild(stubborn, 1000).value, -1);  // ended by a signal
  std::string log = Read(dir_ + "/log");
  EXPECT_THAT(log, HasSubstr("watchdog: terminate process which QES result false"));
  EXPECT_THAT(log, HasSubstr("watchdog: ended process " + std::to_string(stubborn)));
}

TEST_F(DocguardOnX11, MousepadSavesItsChangedFile) {
  std::string file = dir_ + "/notes.txt";
  sys::AppendToFile(file, "first line\n");
  pid_t editor = session_.Spawn({"mousepad", file});
  ASSERT_NE(editor, 0);
  // Type into its window the way a user would.
  pid_t typing = session_.Spawn({"xdotool", "search", "--sync", "--name", "notes.txt", "windowactivate", "--sync",
                                 "%1", "type", "--delay", "5", "typed words"});
  ASSERT_EQ(sys::WaitChild(typing, 20000).value, 0);
  sys::SleepMilliseconds(300);
  int code = session_.RunDocguard({"-p", save_, "-l", dir_ + "/log", "-v", "3"}, 50000);
  EXPECT_EQ(code, 0) << Read(dir_ + "/log");
  std::string saved = Read(file);
  EXPECT_THAT(saved, HasSubstr("typed words"));
  EXPECT_THAT(saved, HasSubstr("first line\n"));
  // The editor ends once its last window closed.
  EXPECT_NE(sys::WaitChild(editor, 20000).value, -2);
  // Its question is a message box, named on the accessibility bus by its
  // kind rather than its title: it is found all the same and answered by
  // its Save button at once, not by Enter after waiting for it.
  std::string log = Read(dir_ + "/log");
  EXPECT_THAT(log, ::testing::ContainsRegex("pressed \\[Save\\] on \\[Save Changes\\]"));
  EXPECT_THAT(log, ::testing::Not(HasSubstr("Enter")));
}

TEST_F(DocguardOnX11, DesktopListsWindowsWithTheirProcessAndType) {
  pid_t a = session_.StartTestEditor({"--title", "Listed \xe2\x9c\x93"});
  ASSERT_NE(a, 0);
  Display* display = XOpenDisplay(session_.display().c_str());
  ASSERT_NE(display, nullptr);
  posix::DesktopImp desktop(display);
  auto it = Listed(desktop, "Listed \xe2\x9c\x93");
  ASSERT_TRUE(it);
  EXPECT_EQ(it->process_id, a);
  EXPECT_TRUE(it->visible);
  EXPECT_TRUE(it->normal);
  EXPECT_FALSE(it->has_owner);
  EXPECT_TRUE(it->takes_close);
  EXPECT_FALSE(desktop.LastActivePopup(it->window));
  // A window that is gone answers "none" without ending the program.
  EXPECT_FALSE(desktop.Exists(0x7ffffff));
  EXPECT_EQ(desktop.Title(0x7ffffff), "");
  EXPECT_FALSE(desktop.LastActivePopup(0x7ffffff));
  EXPECT_FALSE(desktop.RequestClose(0x7ffffff));

}

// Without a window manager the applications' windows are the root's
// children; focus and activation go straight to them.
TEST(DocguardWithoutWindowManager, SavesTheTestEditors) {
  testing::Session session;
  ASSERT_TRUE(session.Start(false)) << session.error();
  std::string dir = session.folder();
  pid_t a = session.StartTestEditor({"--title", "Plain", "--text", "plain text", "--prompt", "name"});
  pid_t b = session.StartTestEditor({"--title", "Asked", "--text", "asked text", "--prompt", "yesno", "--file",
                                     dir + "/asked.txt"});
  ASSERT_TRUE(a && b);
  int code = session.RunDocguard({"-p", dir + "/save", "-l", dir + "/log", "-v", "3"}, 50000);
  EXPECT_EQ(code, 0) << sys::ReadFile(dir + "/log", 1 << 20).value;
  auto saved = sys::ListDirectory(dir + "/save").value;
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(sys::ReadFile(dir + "/save/" + saved[0], 1024).value, "plain text");
  EXPECT_EQ(sys::ReadFile(dir + "/asked.txt", 1024).value, "asked text");
}

// Window properties are outside input: any bytes, any length, any type.
TEST_F(DocguardOnX11, HostileWindowPropertiesAreReadSafely) {
  std::unique_ptr<Display, int (*)(Display*)> own_display(XOpenDisplay(session_.display().c_str()), XCloseDisplay);
  Display* own = own_display.get();
  ASSERT_NE(own, nullptr);
  Window w = XCreateSimpleWindow(own, DefaultRootWindow(own), 0, 0, 100, 100, 0, 0, 0);
  std::string title = "line1\nline2\t\xff\xfe";
  title += std::string(200000, 'A');
  XChangeProperty(own, w, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
  // A name of the wrong type, a process id given as text, another machine.
  const char bogus[] = "12345";
  XChangeProperty(own, w, XInternAtom(own, "_NET_WM_NAME", False), XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(bogus), 5);
  XChangeProperty(own, w, XInternAtom(own, "_NET_WM_PID", False), XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(bogus), 5);
  XMapWindow(own, w);
  XSync(own, False);

  Display* display = XOpenDisplay(session_.display().c_str());
  ASSERT_NE(display, nullptr);
  posix::DesktopImp desktop(display);
  std::optional<TopLevelWindow> found;
  for (int i = 0; i < 200 && !found; ++i, sys::SleepMilliseconds(100)) {
    for (const auto& t : desktop.ListTopLevelWindows()) {
      if (t.window == w) found = t;
    }
  }
  ASSERT_TRUE(found);
  EXPECT_EQ(found->title.rfind("line1\nline2\t\xc3\xbf\xc3\xbe", 0), 0u);  // Latin-1 read as such
  EXPECT_LE(found->title.size(), 2u * 64 * 1024);
  EXPECT_EQ(found->process_id, 0);
  EXPECT_FALSE(found->takes_close);

  // docguard leaves it alone, logging its title on one line.
  int code = session_.RunDocguard({"-p", save_, "-l", dir_ + "/log", "-v", "3"}, 20000);
  EXPECT_EQ(code, 0);
  std::string log = Read(dir_ + "/log");
  EXPECT_THAT(log, HasSubstr("[line1 line2 "));
  EXPECT_THAT(log, HasSubstr("takes no close request; left alone"));
  EXPECT_THAT(log, ::testing::Not(HasSubstr("\nline2")));
}

// The desktop's own steps on the GTK file chooser, one by one: Cancel comes
// first, Save takes nothing until a name is typed; the picture of the
// chooser with its typed name goes to the build folder's screenshots.
TEST_F(DocguardOnX11, FileChooserIsFilledAndConfirmedThroughAccessibility) {
  pid_t editor = session_.StartTestEditor({"--title", "Letter - Test Editor", "--text", "Dear reader", "--prompt", "name"});
  ASSERT_NE(editor, 0);
  sys::MakeDirectory(save_, 0700);
  session_.Export();
  Display* display = XOpenDisplay(session_.display().c_str());
  ASSERT_NE(display, nullptr);
  posix::DesktopImp desktop(display);
  auto it = Listed(desktop, "Letter - Test Editor");
  ASSERT_TRUE(it);
  ASSERT_TRUE(desktop.RequestClose(it->window));
  std::optional<WindowId> popup;
  for (int i = 0; i < 100 && !popup; ++i, sys::SleepMilliseconds(50)) popup = desktop.LastActivePopup(it->window);
  ASSERT_TRUE(popup);
  EXPECT_EQ(desktop.Title(*popup), "Save As");
  EditFieldSearch found = EditFieldSearch::kNotYetVisible;
  for (int i = 0; i < 50 && found == EditFieldSearch::kNotYetVisible; ++i, sys::SleepMilliseconds(100)) {
    found = desktop.FindEditField(*popup);
  }
  ASSERT_EQ(found, EditFieldSearch::kFound);
  auto labels = [&] {
    std::vector<std::string> out;
    for (const auto& b : desktop.Buttons(*popup).buttons) out.push_back(b.label + (b.sensitive ? "" : " (off)"));
    return out;
  };
  std::vector<std::string> before = labels();
  auto cancel = std::find(before.begin(), before.end(), "Cancel");
  auto save_off = std::find(before.begin(), before.end(), "Save (off)");
  ASSERT_TRUE(cancel != before.end() && save_off != before.end()) << ::testing::PrintToString(before);
  EXPECT_LT(cancel, save_off);
  std::string file = save_ + "/temp0001";
  ASSERT_TRUE(desktop.SetEditText(*popup, file));
  // Enter before the chooser takes the name does nothing, as in GTK.
  std::optional<std::size_t> save;
  for (int i = 0; i < 100 && !save; ++i, sys::SleepMilliseconds(50)) {
    PromptButtons b = desktop.Buttons(*popup);
    for (std::size_t j = 0; j < b.buttons.size(); ++j) {
      if (b.buttons[j].label == "Save" && b.buttons[j].sensitive) save = j;
    }
  }
  ASSERT_TRUE(save);
  sys::MakeDirectory(DOCGUARD_SCREENSHOTS, 0755);
  char id[32];
  std::snprintf(id, sizeof id, "0x%lx", static_cast<unsigned long>(*popup));
  pid_t shot = session_.Spawn({"import", "-window", id, std::string(DOCGUARD_SCREENSHOTS) + "/docguard-prompt.png"});
  EXPECT_EQ(sys::WaitChild(shot, 20000).value, 0);
  ASSERT_TRUE(desktop.PressButton(*popup, *save));
  EXPECT_EQ(sys::WaitChild(editor, 5000).value, 0);
  EXPECT_EQ(Read(file), "Dear reader");
}

// A window may name any process in _NET_WM_PID: the watchdog ends only
// what the X server confirms as the window's client, and closes the
// window's connection otherwise.
TEST_F(DocguardOnX11, EndingAWindowThatNamesAnotherProcessSparesThatProcess) {
  pid_t bystander = session_.Spawn({"sleep", "600"});
  pid_t liar = session_.StartTestEditor({"--title", "Liar", "--claim-pid", std::to_string(bystander)});
  pid_t honest = session_.StartTestEditor({"--title", "Honest"});
  ASSERT_TRUE(bystander && liar && honest);
  Display* display = XOpenDisplay(session_.display().c_str());
  ASSERT_NE(display, nullptr);
  posix::DesktopImp desktop(display);
  auto l = Listed(desktop, "Liar");
  auto h = Listed(desktop, "Honest");
  ASSERT_TRUE(l && h);
  ASSERT_EQ(l->process_id, bystander);
  EXPECT_EQ(desktop.ClientProcessOf(l->window), liar);
  EXPECT_EQ(desktop.ClientProcessOf(h->window), honest);
  char connection[64];
  std::snprintf(connection, sizeof connection, "connection of 0x%lx", static_cast<unsigned long>(l->window));
  EXPECT_THAT(desktop.EndOwners({l->window, h->window}),
              UnorderedElementsAre(std::string(connection), "process " + std::to_string(honest)));
  EXPECT_TRUE(Running(bystander));
  EXPECT_NE(sys::WaitChild(liar, 5000).value, -2);  // its display connection was closed
  EXPECT_EQ(sys::WaitChild(honest, 5000).value, -1);  // signalled
  // The program itself and processes of other users are never ended.
  EXPECT_TRUE(desktop.EndOwners({}).empty());
}

// The shutdown is called off while docguard runs: SIGTERM stops it at once,
// and no window gets a close request after that.
TEST_F(DocguardOnX11, SigtermStopsTheRunAtOnce) {
  std::string events = dir_ + "/events";
  pid_t stubborn = session_.StartTestEditor({"--title", "Stubborn", "--text", "x", "--refuse", "--events", events});
  ASSERT_NE(stubborn, 0);
  pid_t run = session_.Spawn({DOCGUARD_PROGRAM, "-p", save_, "-l", dir_ + "/log"});
  ASSERT_NE(run, 0);
  // Wait for the first close request, then for an idle one to be near.
  for (int i = 0; i < 400 && Read(events).empty(); ++i) sys::SleepMilliseconds(50);
  ASSERT_FALSE(Read(events).empty()) << Read(dir_ + "/log");
  sys::SleepMilliseconds(1000);
  std::uint64_t sent = sys::MonotonicMilliseconds();
  sys::Kill(run, SIGTERM);
  EXPECT_EQ(sys::WaitChild(run, 2000).value, 143);
  // Idle close requests come every five seconds: wait past the next one.
  sys::SleepMilliseconds(6000);
  std::string all = Read(events);
  std::size_t at = 0;
  int requests = 0;
  while ((at = all.find("close ", at)) != std::string::npos) {
    std::uint64_t when = std::strtoull(all.c_str() + at + 6, nullptr, 10);
    EXPECT_LT(when, sent) << all;
    ++requests;
    at += 6;
  }
  EXPECT_GE(requests, 1);
  EXPECT_TRUE(Running(stubborn));
  EXPECT_THAT(Read(dir_ + "/log"), HasSubstr("stopped by SIGTERM"));
}

// Without an X display docguard cannot save anything and says so.
TEST(DocguardWithoutDisplay, FailsHonestly) {
  testing::Session session;
  ASSERT_TRUE(session.Start(false)) << session.error();
  std::string dir = session.folder();
  pid_t run = session.Spawn({DOCGUARD_PROGRAM, "-p", dir + "/save", "-l", dir + "/log"}, -1,
                            {{"DISPLAY", dir + "/no-such-display"}});
  ASSERT_NE(run, 0);
  EXPECT_EQ(sys::WaitChild(run, 20000).value, 1);
  EXPECT_THAT(sys::ReadFile(dir + "/log", 1 << 20).value, HasSubstr("can not open the X display"));
}

}  // namespace
}  // namespace veltrix::docguard
