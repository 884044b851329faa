// docguard on a Wayland desktop: the weston compositor with its headless
// backend, a private session bus with the accessibility bus, and GTK
// editors running natively on Wayland. No window is reachable through X11
// there: docguard lists, closes and answers them through the bus.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "docguard/posix/Processes.h"
#include "docguard/posix/Syscall.h"
#include "docguard/testing/SavedWork.h"
#include "docguard/testing/Session.h"

namespace veltrix::docguard {
namespace {

using ::testing::HasSubstr;
namespace sys = posix::sys;

constexpr char kTyped[] = "Typed words";

struct Editor {
  const char* name;
  std::vector<std::string> program;  // without a file: an untitled document
  const char* untitled_window;       // a part of the untitled window's title
};

void PrintTo(const Editor& editor, std::ostream* out) { *out << editor.name; }

const Editor kEditors[] = {
    {"Mousepad", {"mousepad", "--disable-server"}, "Untitled"},
    {"Gedit", {"gedit", "--new-window"}, "Untitled"},
};

class DocguardOnWayland : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(session_.StartWayland()) << session_.error();
    dir_ = session_.folder();
    save_ = dir_ + "/saved files";
  }
  std::string Read(const std::string& path) { return sys::ReadFile(path, 1 << 20).value; }
  // Types into the document of the window whose title holds `title_part`,
  // once it shows on the accessibility bus.
  void TypeInto(const std::string& title_part) {
    pid_t typing = session_.Spawn({DOCGUARD_TYPE_TEXT, title_part, kTyped});
    ASSERT_NE(typing, 0);
    ASSERT_EQ(sys::WaitChild(typing, 90000).value, 0) << "no editable window titled ..." << title_part << "...";
  }
  int RunDocguard() {
    return session_.RunDocguard({"-p", save_, "-r", dir_ + "/record", "-l", dir_ + "/log", "-v", "3"}, 100000);
  }

  testing::Session session_;
  std::string dir_, save_;
};

class GtkEditorOnWayland : public DocguardOnWayland, public ::testing::WithParamInterface<std::tuple<Editor, bool>> {};

TEST_P(GtkEditorOnWayland, SavesTheTypedText) {
  const Editor& editor = std::get<0>(GetParam());
  const bool untitled = std::get<1>(GetParam());
  std::vector<std::string> argv = editor.program;
  const std::string file = dir_ + "/notes.txt";
  if (!untitled) {
    sys::AppendToFile(file, "first line\n");
    argv.push_back(file);
  }
  pid_t app = session_.Spawn(argv);
  ASSERT_NE(app, 0);
  TypeInto(untitled ? editor.untitled_window : "notes");

  int code = RunDocguard();
  std::string log = Read(dir_ + "/log");
  EXPECT_EQ(code, 0) << log;
  testing::ExpectWorkSaved(untitled, save_, file, Read(dir_ + "/record"), kTyped, log,
                           [&](const std::string& path) { return Read(path); });
  // The editor ends once its last window closed.
  EXPECT_NE(sys::WaitChild(app, 20000).value, -2) << log;
}

INSTANTIATE_TEST_SUITE_P(Editors, GtkEditorOnWayland,
                         ::testing::Combine(::testing::ValuesIn(kEditors), ::testing::Values(true, false)),
                         [](const ::testing::TestParamInfo<GtkEditorOnWayland::ParamType>& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "Untitled" : "NamedFile");
                         });

// A Wayland client that is not on the accessibility bus cannot be asked to
// close: it is named in the log, and the exit status says that not
// everything was closed, while the accessible editor is still saved.
TEST_F(DocguardOnWayland, NamesTheClientsItCannotReachAndFails) {
  pid_t hidden = session_.Spawn({"weston-flower"});
  ASSERT_NE(hidden, 0);
  pid_t app = session_.Spawn({"mousepad", "--disable-server"});
  ASSERT_NE(app, 0);
  TypeInto("Untitled");
  // The client is connected to the compositor before docguard looks.
  const std::string socket = dir_ + "/run/" + session_.wayland_display();
  std::uint64_t deadline = sys::MonotonicMilliseconds() + 20000;
  for (;;) {
    auto ends = sys::UnixSocketUsers(socket);
    std::set<unsigned long> clients(ends.value.clients.begin(), ends.value.clients.end());
    if (posix::Processes::HoldersOfSockets(clients).count(hidden) != 0) break;
    ASSERT_LT(sys::MonotonicMilliseconds(), deadline) << "weston-flower did not connect";
    sys::SleepMilliseconds(100);
  }
  int code = RunDocguard();
  std::string log = Read(dir_ + "/log");
  EXPECT_EQ(code, 2) << log;
  EXPECT_THAT(log, HasSubstr("weston-flower (process " + std::to_string(hidden) +
                             ") is neither on the accessibility bus nor an X11 client"));
  EXPECT_THAT(log, HasSubstr("not everything was closed"));
  std::vector<std::string> saved = sys::ListDirectory(save_).value;
  ASSERT_EQ(saved.size(), 1u) << log;
  EXPECT_THAT(Read(save_ + "/" + saved[0]), HasSubstr(kTyped));
  // Nothing was done to the client out of reach.
  EXPECT_EQ(sys::WaitChild(hidden, 0).value, -2);
}

// A Wayland session without the accessibility bus and without an X display:
// nothing can be reached, and the run fails.
TEST_F(DocguardOnWayland, FailsWithoutTheAccessibilityBus) {
  pid_t run = session_.Spawn({DOCGUARD_PROGRAM, "-p", save_, "-l", dir_ + "/log"}, -1,
                             {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir_ + "/no-such-bus"}});
  ASSERT_NE(run, 0);
  EXPECT_EQ(sys::WaitChild(run, 30000).value, 1);
  EXPECT_THAT(Read(dir_ + "/log"), HasSubstr("Wayland session without the accessibility bus or an X display"));
}

}  // namespace
}  // namespace veltrix::docguard
