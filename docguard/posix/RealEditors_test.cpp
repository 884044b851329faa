// docguard against real editors from the distribution, each with an
// untitled document and with a changed named file, on a private Xvfb
// desktop with openbox and the accessibility bus. Pictures of the prompts
// being answered go to the build folder's screenshots.

// GoogleTest comes before Xlib, whose macros (None, Bool) clash with it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "docguard/posix/DesktopImp.h"

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "docguard/posix/Syscall.h"
#include "docguard/testing/SavedWork.h"
#include "docguard/testing/Session.h"

namespace veltrix::docguard {
namespace {

using ::testing::HasSubstr;
namespace sys = posix::sys;

// Capitalised: word processors capitalise the first word of a sentence.
constexpr char kTyped[] = "Typed words";

struct Editor {
  const char* name;
  std::vector<std::string> program;  // the editor without a file: an untitled document
  const char* untitled_window;       // a part of the untitled window's title
  const char* named_file;            // the changed file's name and its first text
  const char* named_content;
  // Run once before, to the end: sets up a new profile (LibreOffice
  // restarts itself the first time, losing what was typed meanwhile).
  std::vector<std::string> prepare;
  // Seconds from its window showing to its taking typed keys.
  const char* settle = "3";
};

// Test names and failures show the editor by name.
void PrintTo(const Editor& editor, std::ostream* out) { *out << editor.name; }

const char kFlatOdf[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" office:version=\"1.2\" "
    "office:mimetype=\"application/vnd.oasis.opendocument.text\"><office:body><office:text>"
    "<text:p>first line</text:p></office:text></office:body></office:document>\n";

// LibreOffice without its first-start tips, in a profile of its own.
const char kOfficeSettings[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
    "<item oor:path=\"/org.openoffice.Office.Common/Misc\"><prop oor:name=\"ShowTipOfTheDay\" oor:op=\"fuse\">"
    "<value>false</value></prop></item>\n"
    "<item oor:path=\"/org.openoffice.Office.Common/Misc\"><prop oor:name=\"FirstRun\" oor:op=\"fuse\">"
    "<value>false</value></prop></item>\n"
    "</oor:items>\n";

const Editor kEditors[] = {
    {"Mousepad", {"mousepad"}, "Untitled", "notes.txt", "first line\n", {}, "3"},
    {"Gedit", {"gedit", "--new-window"}, "Untitled", "notes.txt", "first line\n", {}, "3"},
    {"LibreOfficeWriter",
     {"soffice", "--writer", "--norestore", "--nologo", "-env:UserInstallation=file://{dir}/office"},
     "Untitled",
     "notes.fodt",
     kFlatOdf,
     {"soffice", "--headless", "--terminate_after_init", "-env:UserInstallation=file://{dir}/office"},
     "10"},
};

class RealEditor : public ::testing::TestWithParam<std::tuple<Editor, bool>> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(session_.Start(true)) << session_.error();
    dir_ = session_.folder();
    save_ = dir_ + "/saved files";
    sys::MakeDirectory(dir_ + "/office", 0700);
    sys::MakeDirectory(dir_ + "/office/user", 0700);
    sys::AppendToFile(dir_ + "/office/user/registrymodifications.xcu", kOfficeSettings);
  }
  std::string Read(const std::string& path) { return sys::ReadFile(path, 1 << 22).value; }
  // The text of a saved document: an ODF package's content, else the file.
  std::string TextOf(const std::string& path) {
    std::string raw = Read(path);
    if (raw.rfind("PK", 0) != 0) return raw;
    pid_t unzip = session_.Spawn({"sh", "-c", "unzip -p \"$0\" content.xml > \"$1\"", path, dir_ + "/content.xml"});
    sys::WaitChild(unzip, 20000);
    return Read(dir_ + "/content.xml");
  }
  bool Running(pid_t pid) { return sys::WaitChild(pid, 0).value == -2; }

  // Starts docguard and, while it runs, takes a picture of each prompt the
  // editor's window raises. Its exit code.
  int RunDocguardWatchingPrompts(const std::string& editor_name, const std::string& window_title_part) {
    session_.Export();
    Display* display = XOpenDisplay(session_.display().c_str());
    if (display == nullptr) return -3;
    posix::DesktopImp desktop(display);
    WindowId window = 0;
    for (const auto& w : desktop.ListTopLevelWindows()) {
      if (w.title.find(window_title_part) != std::string::npos) window = w.window;
    }
    pid_t run = session_.Spawn({DOCGUARD_PROGRAM, "-p", save_, "-r", dir_ + "/record", "-l", dir_ + "/log", "-v", "3"});
    if (run == 0) return -3;
    std::set<WindowId> seen;

    sys::MakeDirectory(DOCGUARD_SCREENSHOTS, 0755);
    std::uint64_t deadline = sys::MonotonicMilliseconds() + 100000;
    auto code = sys::WaitChild(run, 0);
    while (code.ok() && code.value == -2 && sys::MonotonicMilliseconds() < deadline) {
      std::optional<WindowId> popup = window != 0 ? desktop.LastActivePopup(window) : std::nullopt;
      if (popup && seen.insert(*popup).second) {
        sys::SleepMilliseconds(300);  // docguard's answer under way
        std::string shot = std::string(DOCGUARD_SCREENSHOTS) + "/docguard-" + editor_name + "-" +
                           std::to_string(seen.size()) + ".png";
        pid_t import = session_.Spawn({"import", "-window", "root", shot});
        sys::WaitChild(import, 20000);
      }
      code = sys::WaitChild(run, 50);
    }
    if (code.ok() && code.value == -2) {
      session_.Stop(run);
      return -2;
    }
    return code.ok() ? code.value : -3;
  }

  testing::Session session_;
  std::string dir_, save_;
};

TEST_P(RealEditor, SavesTheTypedText) {
  const Editor& editor = std::get<0>(GetParam());
  const bool untitled = std::get<1>(GetParam());
  auto with_folder = [&](std::vector<std::string> words) {
    for (std::string& a : words) {
      if (auto at = a.find("{dir}"); at != std::string::npos) a.replace(at, 5, dir_);
    }
    return words;
  };
  if (!editor.prepare.empty()) {
    pid_t prepare = session_.Spawn(with_folder(editor.prepare));
    ASSERT_EQ(sys::WaitChild(prepare, 100000).value, 0);
  }
  std::vector<std::string> argv = with_folder(editor.program);
  std::string file = dir_ + "/" + editor.named_file;
  if (!untitled) {
    sys::AppendToFile(file, editor.named_content);
    argv.push_back(file);
  }
  pid_t app = session_.Spawn(argv, -1, {{"SAL_USE_VCLPLUGIN", "gtk3"}});
  ASSERT_NE(app, 0);
  // Type into its window the way a user would, once it shows.
  std::string title_part = untitled ? editor.untitled_window : std::string(editor.named_file).substr(0, 5);
  pid_t typing = session_.Spawn({"xdotool", "search", "--sync", "--onlyvisible", "--name", title_part,
                                 "windowactivate", "--sync", "%1", "sleep", editor.settle, "mousemove", "--window", "%1", "400",
                                 "300", "click", "1", "sleep", "1", "type", "--delay", "20", kTyped});
  ASSERT_EQ(sys::WaitChild(typing, 90000).value, 0);
  sys::SleepMilliseconds(1000);

  int code = RunDocguardWatchingPrompts(std::string(editor.name) + (untitled ? "-untitled" : "-named"), title_part);
  std::string log = Read(dir_ + "/log");
  EXPECT_EQ(code, 0) << log;
  testing::ExpectWorkSaved(untitled, save_, file, Read(dir_ + "/record"), kTyped, log,
                           [&](const std::string& path) { return TextOf(path); });
  // The editor ends once its last window closed.
  EXPECT_NE(sys::WaitChild(app, 20000).value, -2);
}

INSTANTIATE_TEST_SUITE_P(Editors, RealEditor, ::testing::Combine(::testing::ValuesIn(kEditors), ::testing::Values(true, false)),
                         [](const ::testing::TestParamInfo<RealEditor::ParamType>& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "Untitled" : "NamedFile");
                         });

}  // namespace
}  // namespace veltrix::docguard
