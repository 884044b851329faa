// kelvo as the user meets it: kelvod and the virtual UPS as real processes,
// the window on a private X server and session bus. The pages' text is read
// through the window's text dump (AMBERVALE_KELVO_DUMP); screenshots go to
// KELVO_SCREENSHOT_DIR (default: the build folder's screenshots/, from which
// "scripts/dev.sh screenshots" copies them into docs/).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "client/testing/TestSession.h"
#include "client/testing/LsanSuppressions.h"
#include "settings/EnergyHistory.h"
#include "daemon/testing/KelvodFixture.h"

namespace veltrix::kelvo::client::posix {
namespace {

class KelvoEndToEnd : public daemon::KelvodFixture {
 protected:
  static void SetUpTestSuite() {
    session_ = new TestSession;
    ASSERT_TRUE(session_->Start()) << session_->Error();
  }
  static void TearDownTestSuite() {
    delete session_;
    session_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(session_, nullptr);
    setenv("AMBERVALE_POWER", "dry-run", 1);
    daemon::KelvodFixture::SetUp();
    setenv("AMBERVALE_CONFIG_DIR", folder_.Path("config").c_str(), 1);
    setenv("AMBERVALE_LANGUAGE_DIR", folder_.Path("no-languages").c_str(), 1);
    setenv("AMBERVALE_KELVO_DUMP", folder_.Path("dump.txt").c_str(), 1);
    const char* shots = std::getenv("KELVO_SCREENSHOT_DIR");
    shots_ = shots ? shots : AMBERVALE_SCREENSHOT_DIR;
    std::filesystem::create_directories(shots_);
    // Under the leak checker, the kelvo processes leave the toolkit's caches alone too.
    folder_.Write("lsan.supp", KELVO_LSAN_SUPPRESSIONS);
    setenv("LSAN_OPTIONS", ("suppressions=" + folder_.Path("lsan.supp")).c_str(), 1);
  }
  void TearDown() override {
    for (auto& window : windows_) {
      if (window->Poll() == system::Process::kRunning) window->Terminate();
    }
    windows_.clear();
    daemon::KelvodFixture::TearDown();
  }
  system::Process& StartKelvo(const std::string& arguments) {
    windows_.push_back(system::System::Instance().CreateProcess());
    std::string command = std::string("exec ") + KELVO_PATH + " " + arguments + " 2>>" + folder_.Path("kelvo.txt");
    EXPECT_TRUE(windows_.back()->Start("/bin/sh", "-c \"" + command + "\"", "", system::Process::kDetached));
    return *windows_.back();
  }
  std::string Dump() const { return folder_.Read("dump.txt"); }
  bool Shows(const std::string& text, int ms = 15000) const {
    return WaitUntil([&] { return Dump().find(text) != std::string::npos; }, ms);
  }
  // The page text of one frame, by its document title.
  std::string Frame(const std::string& title) const {
    std::string dump = Dump();
    auto at = dump.find("[" + title + "]\n");
    if (at == std::string::npos) return "";
    auto end = dump.find("\n== ", at);
    return dump.substr(at, end == std::string::npos ? std::string::npos : end - at);
  }
  bool FrameShows(const std::string& title, const std::string& text, int ms = 15000) const {
    return WaitUntil([&] { return Frame(title).find(text) != std::string::npos; }, ms);
  }
  static int Shell(const std::string& command) { return std::system(command.c_str()); }
  // The names of the processes that `parent` started (as the kernel cuts them).
  static std::vector<std::string> ChildrenOf(int parent) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      std::ifstream stat(entry.path() / "stat");
      std::string line;
      if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) continue;
      std::istringstream rest(line.substr(line.rfind(')') + 2));
      std::string state;
      int ppid = 0;
      rest >> state >> ppid;
      if (ppid != parent) continue;
      std::ifstream comm(entry.path() / "comm");
      std::string name;
      std::getline(comm, name);
      names.push_back(name);
    }
    return names;
  }
  // What a shell command prints; empty when it fails.
  static std::string Output(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[512];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    return pclose(pipe) == 0 ? out : std::string();
  }
  void Screenshot(const std::string& name, int width, int height) {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));  // the last paint
    std::string path = shots_ + "/" + name + ".png";
    EXPECT_EQ(Shell("import -window root -crop " + std::to_string(width) + "x" + std::to_string(height) + "+0+0 " +
                    path),
              0);
    EXPECT_TRUE(std::filesystem::exists(path));
  }
  void Click(int x, int y) {
    EXPECT_EQ(Shell("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1"), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }

  static TestSession* session_;
  std::string shots_;
  std::vector<std::unique_ptr<system::Process>> windows_;
};
TestSession* KelvoEndToEnd::session_ = nullptr;

TEST_F(KelvoEndToEnd, FollowsAnOutageKeepsSettingsAndOpensOnce) {
  // Preserve 2 minutes: long enough to watch, and the mains comes back first.
  folder_.Write("configuration.xml",
                "<configuration><runtime><type>preserve</type><preserve>120</preserve></runtime></configuration>");
  StartDaemon();
  ASSERT_TRUE(TraceHas("OnDeviceConnected(): connected")) << Trace();
  ASSERT_TRUE(Control("load 40"));

  system::Process& window = StartKelvo("status");
  ASSERT_TRUE(FrameShows("current status", "AC Utility Power")) << Dump() << folder_.Read("kelvo.txt");
  EXPECT_TRUE(FrameShows("current status", "Fully Charged")) << Dump();
  EXPECT_TRUE(FrameShows("current status", "360 W (40 %)")) << Dump();  // 900 W rated
  EXPECT_TRUE(FrameShows("panel bottom", "Ambervale Virtual UPS 1500")) << Dump();
  Screenshot("kelvo-current-status", 580, 409);

  ASSERT_TRUE(Control("ac off"));
  ASSERT_TRUE(FrameShows("current status", "Battery\n")) << Dump();
  EXPECT_TRUE(FrameShows("current status", "Power Outage")) << Dump();
  EXPECT_TRUE(FrameShows("panel top", "Time To Shutdown")) << Dump();
  EXPECT_TRUE(FrameShows("current status", "Discharging")) << Dump();
  Screenshot("kelvo-outage", 580, 409);

  ASSERT_TRUE(Control("ac on"));
  ASSERT_TRUE(FrameShows("current status", "AC Utility Power")) << Dump();
  EXPECT_TRUE(FrameShows("panel top", "Estimated Runtime")) << Dump();

  // A second start brings the first window to the statistics page and ends.
  system::Process& second = StartKelvo("statistics");
  EXPECT_TRUE(second.Wait(10000));
  ASSERT_TRUE(FrameShows("statistics", "Power Failure")) << Dump();
  EXPECT_TRUE(FrameShows("statistics", "AC utility power lost, use battery power at")) << Dump();
  EXPECT_TRUE(FrameShows("statistics", "Power Failure\t1 time")) << Dump();
  EXPECT_EQ(window.Poll(), system::Process::kRunning) << "the first window must stay";
  Screenshot("kelvo-statistics", 580, 409);

  // Settings on the pages reach the service and persist: the sound of the
  // notification page (configure tab, then the bar's third entry).
  Click(75, 82);
  ASSERT_TRUE(Shows("[configuration bar]")) << Dump();
  Click(60, 104 + 74);
  ASSERT_TRUE(Shows("[notification]")) << Dump();
  std::string before = folder_.Read("configuration.xml");
  Click(150 + 32, 60 + 55);
  EXPECT_TRUE(WaitUntil([&] { return folder_.Read("configuration.xml").find("<sound>no</sound>") != std::string::npos; }))
      << folder_.Read("configuration.xml");
  Screenshot("kelvo-notification", 580, 409);

  // The schedule page edits the weekly schedule: Monday's shutdown.
  Click(60, 148);
  ASSERT_TRUE(Shows("[schedule]")) << Dump();
  Click(505, 152);
  EXPECT_TRUE(WaitUntil([&] {
    std::string table = folder_.Read("schedule.xml");
    auto monday = table.find("<on_weekday>monday</on_weekday>");
    return monday != std::string::npos && table.find("<off_active>yes</off_active>", monday) < table.find("</schedule>", monday);
  })) << folder_.Read("schedule.xml");
  EXPECT_TRUE(FrameShows("schedule", "Next shutdown: Monday 5:00 PM")) << Dump();
  Screenshot("kelvo-schedule-live", 580, 409);

  // The small layout; the choice is kept in kelvo.xml.
  Click(528, 30);
  ASSERT_TRUE(Shows("[small]")) << Dump();
  Screenshot("kelvo-small", 361, 75);
  EXPECT_TRUE(WaitUntil([&] {
    return folder_.Read("config/kelvo.xml").find("<layout>concise</layout>") != std::string::npos;
  })) << folder_.Read("config/kelvo.xml");

  // "-stop" closes the running window.
  system::Process& stop = StartKelvo("-stop");
  EXPECT_TRUE(stop.Wait(10000));
  EXPECT_TRUE(window.Wait(10000));
}

// The history page shows what kelvod keeps: the samples, energy table and
// event log of the data folder as kelvod hands them out.
TEST_F(KelvoEndToEnd, TheHistoryPageShowsWhatTheServiceKept) {
  const std::int64_t now = std::time(nullptr);
  // The minutes of the last hour before now's: 228 V at 33 %, the last
  // one 226 V at 37 % with 99 % charge.
  const std::int64_t minute = now / 60 - 1;
  std::string fields;
  for (std::int64_t m = minute - 30; m <= minute; ++m) {
    if (!fields.empty() && (m % 60) != 0) fields += ';';
    if (m % 60 == 0 && m != minute - 30) {
      fields += "</hour><hour start=\"" + std::to_string(m * 60) + "\">";
    }
    fields += m == minute ? "226 37 99" : "228 33 100";
  }
  const std::int64_t first_hour = (minute - 30) / 60 * 3600;
  std::string padding(static_cast<std::size_t>((minute - 30) % 60), ';');
  folder_.Write("history_sample.xml",
                "<samples><hour start=\"" + std::to_string(first_hour) + "\">" + padding + fields + "</hour></samples>");
  {
    daemon::EnergyHistory energy(folder_.Path() + "/");
    const std::time_t two_hours_ago = static_cast<std::time_t>(now - 2 * 3600);
    std::tm local{};
    localtime_r(&two_hours_ago, &local);
    energy.SetCell(daemon::EnergyHistory::Row(local.tm_yday), local.tm_hour, {now - 2 * 3600, 480 * 60, 60});
    ASSERT_TRUE(energy.Save());
  }
  folder_.Write("history.txt", "1 " + std::to_string(now - 1800) + " 75\n");
  StartDaemon();
  ASSERT_TRUE(TraceHas("OnDeviceConnected(): connected")) << Trace();

  // kelvod's own answer first: what the page must agree with.
  Run reply = Kelvoctl({"raw", "<poll><history/></poll>"});
  ASSERT_EQ(reply.status, 0) << reply.output;
  EXPECT_NE(reply.output.find("226 37 99"), std::string::npos) << reply.output;
  EXPECT_NE(reply.output.find("480"), std::string::npos) << reply.output;
  EXPECT_NE(reply.output.find("<event code=\"1\" start=\"" + std::to_string(now - 1800) + "\" duration=\"75\""),
            std::string::npos)
      << reply.output;

  StartKelvo("history");
  ASSERT_TRUE(FrameShows("history", "Power problems in this period: 1 (1 minute, 15 seconds)"))
      << Dump() << folder_.Read("kelvo.txt");
  EXPECT_TRUE(FrameShows("history", "226 V")) << Frame("history");
  EXPECT_TRUE(FrameShows("history", "37 %")) << Frame("history");
  EXPECT_TRUE(FrameShows("history", "99 %")) << Frame("history");
  EXPECT_TRUE(FrameShows("history", "480 Wh")) << Frame("history");
  Screenshot("kelvo-history-live", 580, 409);
}

// Where no program of the desktop opens the help topics (no handler for
// HTML registered), "?" shows the page's topic in a window of kelvo's own.
TEST_F(KelvoEndToEnd, WithoutAHelpViewerTheTopicOpensInAWindowOfItsOwn) {
  // The system's file types, and no applications at all.
  std::filesystem::create_directories(folder_.Path("no-applications"));
  std::filesystem::create_directory_symlink("/usr/share/mime", folder_.Path("no-applications/mime"));
  setenv("XDG_DATA_DIRS", folder_.Path("no-applications").c_str(), 1);
  StartDaemon();
  system::Process& window = StartKelvo("status");
  unsetenv("XDG_DATA_DIRS");
  ASSERT_TRUE(FrameShows("current status", "AC Utility Power")) << Dump() << folder_.Read("kelvo.txt");
  // The help window's title is its topic's.
  const std::string search = "xdotool search --name 'Current status$'";
  auto help_window_within = [&](int seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    do {
      if (!Output(search).empty()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    } while (std::chrono::steady_clock::now() < until);
    return false;
  };
  ASSERT_FALSE(help_window_within(0));
  Click(473, 30);  // "?" in the title bar
  ASSERT_TRUE(help_window_within(15)) << folder_.Read("kelvo.txt") << Output("xdotool search --name . getwindowname %@");
  EXPECT_NE(folder_.Read("kelvo.txt").find("showing the help in a window of its own"), std::string::npos)
      << folder_.Read("kelvo.txt");
  EXPECT_EQ(folder_.Read("kelvo.txt").find("was not found"), std::string::npos) << folder_.Read("kelvo.txt");
  // Asked again, the same window comes back instead of another.
  Click(473, 30);
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  const std::string ids = Output(search);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), '\n'), 1) << ids;
  const std::string id = ids.substr(0, ids.find('\n'));
  EXPECT_EQ(Shell("import -window " + id + " " + shots_ + "/kelvo-help-window.png"), 0);
  // The topics share the pages' engine context: one network process for both.
  const auto children = ChildrenOf(window.GetProcessId());
  EXPECT_EQ(std::count(children.begin(), children.end(), "WebKitNetworkPr"), 1);
  EXPECT_EQ(std::count(children.begin(), children.end(), "WebKitWebProces"), 2);
}

// The window's own process loads no GL driver and no SVG renderer: the pages
// are painted by the CPU in the web process, which alone opens a display,
// and the window's icon is a picture. Each would cost tens of MB.
TEST_F(KelvoEndToEnd, TheWindowsProcessLoadsNoGlDriverAndNoSvgRenderer) {
  StartDaemon();
  system::Process& window = StartKelvo("status");
  ASSERT_TRUE(FrameShows("current status", "AC Utility Power")) << Dump() << folder_.Read("kelvo.txt");
  std::ifstream file("/proc/" + std::to_string(window.GetProcessId()) + "/maps");
  const std::string maps(std::istreambuf_iterator<char>(file), {});
  ASSERT_NE(maps.find("libwebkit2gtk"), std::string::npos) << "not the window's process";
  for (const char* library : {"libEGL_mesa", "libGLX_mesa", "/dri/", "libLLVM", "librsvg"}) {
    EXPECT_EQ(maps.find(library), std::string::npos) << library;
  }
}

TEST_F(KelvoEndToEnd, StopWithoutAWindowEndsAtOnceAndAMissingServiceIsShown) {
  system::Process& stop = StartKelvo("-stop");
  ASSERT_TRUE(stop.Wait(5000));
  EXPECT_EQ(stop.GetExitCode(), 0);

  StartKelvo("");
  ASSERT_TRUE(FrameShows("panel bottom", "The service is not running")) << Dump() << folder_.Read("kelvo.txt");
  EXPECT_TRUE(FrameShows("current status", "Unknown")) << Dump();
  StartDaemon();
  EXPECT_TRUE(FrameShows("panel bottom", "Connected to the UPS", 20000)) << Dump();
  EXPECT_TRUE(FrameShows("current status", "AC Utility Power")) << Dump();
}

}  // namespace
}  // namespace veltrix::kelvo::client::posix

extern "C" const char* __lsan_default_suppressions() { return KELVO_LSAN_SUPPRESSIONS; }
