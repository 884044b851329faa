// The page set and the data pool in the real engine: WebKitGTK on a private
// X server. The harness loads the bundle, delivers documents as the window
// does, reads the pages back and records the requests the pages send.

#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "client/PageBridge.h"
#include "client/posix/PageView.h"
#include "client/testing/TestSession.h"

namespace veltrix::kelvo::client::posix {
namespace {

// Finds a frame by its document title, anywhere in the page set.
constexpr const char* kFind = R"JS(
function F(title) {
  var found = null;
  (function walk(w) {
    try {
      if (w.document.title === title && w.document.readyState === 'complete') found = w;
      for (var i = 0; i < w.frames.length; i++) walk(w.frames[i]);
    } catch (e) {}
  })(window);
  return found;
}
)JS";

// Fixture shared by every test of the suite: one X session, one window and one PageView live in
// static members from SetUpTestSuite to TearDownTestSuite, and requests_ collects every request
// the pages send through the view's request handler. Each test starts from freshly loaded pages
// (SetUp) and talks to them only through Evaluate. Every helper below turns its question into a
// script whose last expression is a string and reads that string back.
class Pages : public ::testing::Test {
 protected:
  // Order matters: the session must run before gtk_init_check can open a display, and the window
  // must exist before the view is added to it. 580 by 409 is the window size every layout and
  // overflow check in this suite is measured in.
  static void SetUpTestSuite() {
    session_ = new TestSession;
    ASSERT_TRUE(session_->Start()) << session_->Error();
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window_), 580, 409);
    // The view gets no loaded handler, so tests poll IsLoaded instead. Requests are only ever
    // pushed here: each test clears requests_ itself before the action whose requests it checks.
    view_ = new PageView([](const PageBridge::Request& r) { requests_.push_back(r); }, {});
    gtk_container_add(GTK_CONTAINER(window_), view_->Widget());
    gtk_widget_show_all(window_);
  }
  // The view is deleted before the window is destroyed, so its destructor disconnects its handlers
  // and drops its reference while the widget still exists. The loop then drains pending main-loop
  // work before the X session is deleted.
  static void TearDownTestSuite() {
    delete view_;
    view_ = nullptr;
    if (window_) gtk_widget_destroy(window_);
    window_ = nullptr;
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    delete session_;
    session_ = nullptr;
  }

  // Every test begins on a freshly loaded page set, so pool state and the page shown by an earlier
  // test do not carry over. IsLoaded only covers the main document's load; the wait for the frame
  // titled "current status" covers the inner frames, and on failure the main body's markup is
  // printed.
  void SetUp() override {
    ASSERT_NE(view_, nullptr);
    // Cleared before Load, so requests the pages send while loading count toward this test.
    requests_.clear();
    view_->Load();
    ASSERT_TRUE(TestSession::SpinUntil([] { return view_->IsLoaded(); }));
    ASSERT_TRUE(WaitFor("current status")) << Eval("document.body.innerHTML");
  }

  // The script's value as a string; "<exception>" when it threw.
  static std::string Eval(const std::string& script) {
    bool done = false;
    std::string out;
    // kFind is prepended to every script, so F is defined in the main frame's global scope
    // whatever was loaded before, including after a reload. A failed evaluation yields
    // "<exception> " followed by the engine's message.
    view_->Evaluate(std::string(kFind) + script, [&](bool ok, const std::string& result) {
      out = ok ? result : "<exception> " + result;
      done = true;
    });
    TestSession::SpinUntil([&] { return done; });
    return out;
  }
  static void Deliver(const std::string& document) {
    // MessageScript wraps the document as the window would hand it to the pages; the trailing 'ok'
    // makes the evaluation's value a plain string. Settle then lets the pages pass the message
    // between frames and redraw before the test reads them back.
    Eval(PageBridge::MessageScript(document) + " 'ok'");
    Settle();
  }
  // Runs the main loop for ms milliseconds with no other condition. until is on the monotonic
  // clock in microseconds: the default 120 ms ends 120000 µs after the call.
  static void Settle(int ms = 120) {
    auto until = g_get_monotonic_time() + ms * 1000;
    TestSession::SpinUntil([&] { return g_get_monotonic_time() > until; });
  }
  // True once a frame with this title has finished loading. F also checks readyState, so a
  // half-loaded page that already carries the right title does not count.
  static bool WaitFor(const std::string& title) {
    return TestSession::SpinUntil([&] { return Eval("F('" + title + "') ? 'yes' : 'no'") == "yes"; });
  }
  // Reads an element's textContent from the frame titled title. The markers "<no frame>" and "<no
  // element>" make a missing frame or id show in the failure message instead of an empty string.
  // title and id are pasted into single-quoted script, so neither may hold a quote.
  static std::string Text(const std::string& title, const std::string& id) {
    return Eval("(function () { var w = F('" + title + "'); if (!w) return '<no frame>'; var e = w.document.getElementById('" +
                id + "'); return e ? e.textContent : '<no element>'; })()");
  }
  // Evaluates expression with D bound to KelvoPool().D. String() makes numbers, booleans and
  // undefined comparable as text; for example, false reads "false".
  static std::string Pool(const std::string& expression) {
    return Eval("(function () { var D = KelvoPool().D; return String(" + expression + "); })()");
  }
  // Asks for function's page through a ui_page poll under the catalog configure and waits for the
  // frame titled title. A failed wait ends only this helper; the test goes on and fails at its
  // next expectation.
  static void Show(const std::string& function, const std::string& title) {
    Deliver("<poll><ui_page><catalog>configure</catalog><function>" + function + "</function></ui_page></poll>");
    ASSERT_TRUE(WaitFor(title));
  }
  // Waits 200 ms so that the last action's requests arrive, then returns the documents of that
  // kind in the order they were sent. requests_ is left as it is.
  static std::vector<std::string> Sent(PageBridge::Kind kind) {
    Settle(200);
    std::vector<std::string> out;
    for (const auto& r : requests_) {
      if (r.kind == kind) out.push_back(r.document);
    }
    return out;
  }
  // Makes the service present and supplies the UPS specification the status tests rely on. The 900
  // W rating is what turns a load of 50 % into 450 W, and the feature and available lists decide
  // which pages and controls are usable.
  static void Present() {
    Deliver("<poll><service_not_ready>no</service_not_ready></poll>");
    Deliver(
        "<poll><specification><battery_backup><rating_watt>900</rating_watt><rating_volt>230</rating_volt>"
        "<product>Virtual UPS 1500</product><range><lo_voltage_adjust><item>170</item><item>180</item>"
        "</lo_voltage_adjust><hi_voltage_adjust><item>270</item><item>280</item></hi_voltage_adjust></range>"
        "<feature><feature_mark>3</feature_mark><sense><power_lost/><load/><over_load/><runtime/></sense>"
        "<schedule_mode>off_on</schedule_mode><ups_level>advanced</ups_level><available><selftest/>"
        "<voltage_adjust/><model_name/><runtime_keep_run/><voltage_sensitivity/><transfer_voltage_adjust/>"
        "</available><configurable><alarm/></configurable></feature></battery_backup></specification></poll>");
  }
  // comm_lost no comes first in every status built here, so each case also reports the UPS as
  // reachable.
  static std::string Status(const std::string& fields) {
    return "<poll><current_status><comm_lost>no</comm_lost>" + fields + "</current_status></poll>";
  }
  // Writes a PNG of the view's visible area; KELVO_SCREENSHOT_DIR, when set, replaces the build's
  // default folder. The callback writes through the Call on this frame, so the function spins
  // until done is set. A failed snapshot writes no file but still sets done.
  static void Snapshot(const std::string& name) {
    const char* folder = std::getenv("KELVO_SCREENSHOT_DIR");
    std::string dir = folder ? folder : AMBERVALE_SCREENSHOT_DIR;
    std::filesystem::create_directories(dir);
    bool done = false;
    struct Call {
      bool* done;
      std::string path;
    } call{&done, dir + "/" + name + ".png"};
    webkit_web_view_get_snapshot(
        view_->View(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        +[](GObject* object, GAsyncResult* result, gpointer data) {
          auto* c = static_cast<Call*>(data);
          cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(object), result, nullptr);
          if (surface) {
            cairo_surface_write_to_png(surface, c->path.c_str());
            cairo_surface_destroy(surface);
          }
          *c->done = true;
        },
        &call);
    TestSession::SpinUntil([&] { return done; });
  }

  // Static, so one engine, window and session serve the whole suite instead of each test starting
  // its own web process.
  static TestSession* session_;
  static GtkWidget* window_;
  static PageView* view_;
  static std::vector<PageBridge::Request> requests_;
};
// Out-of-class definitions of the static members. The pointers stay null until SetUpTestSuite
// runs, and SetUp checks view_.
TestSession* Pages::session_ = nullptr;
GtkWidget* Pages::window_ = nullptr;
PageView* Pages::view_ = nullptr;
std::vector<PageBridge::Request> Pages::requests_;

// Each case sends a status holding only its own field and reads one element. Capacity is clamped
// to 0..100, so 120 reads "100 %" and -4 reads "0 %". remain_runtime is in seconds, shown as whole
// minutes rounded down: 179 reads 2 minutes, 59 reads "< 1", and 0 reads "0" with the singular
// unit. load_level is a percentage of the 900 W rating, clamped to 200, so 333 reads 200 % and
// 1800 W.
TEST_F(Pages, CurrentStatusShowsTheValuesByTheRules) {
  // Before Present the service is unknown, so these fields show placeholders.
  EXPECT_EQ(Text("current status", "source"), "Unknown");  // no service yet
  EXPECT_EQ(Text("current status", "capacity"), "---");
  Present();
  struct Case {
    std::string fields;
    std::string id, expected;
  } cases[] = {
      {"<battery_capacity>120</battery_capacity>", "capacity", "100 %"},
      {"<battery_capacity>-4</battery_capacity>", "capacity", "0 %"},
      {"<power_supplied>battery</power_supplied>", "source", "Battery"},
      {"<power_supplied>none</power_supplied>", "source", "None"},
      {"<power_supplied>utility</power_supplied>", "source", "AC Utility Power"},
      {"<voltage_condition>zero</voltage_condition>", "condition", "Power Outage"},
      {"<voltage_condition>input_freq_fail</voltage_condition>", "condition", "Frequency Failure"},
      {"<remain_runtime>0</remain_runtime>", "runtime", "0"},
      {"<remain_runtime>0</remain_runtime>", "runtime_unit", "minute"},
      {"<remain_runtime>59</remain_runtime>", "runtime", "< 1"},
      {"<remain_runtime>179</remain_runtime>", "runtime", "2"},
      {"<remain_runtime>179</remain_runtime>", "runtime_unit", "minutes"},
      {"<battery_situation>lost</battery_situation>", "situation", "Not Connect"},
      {"<battery_situation>normal</battery_situation>", "situation", "Fully Charged"},
      {"<load_level>50</load_level>", "load_watts", "450 W (50 %)"},
      {"<load_level>333</load_level>", "load_watts", "1800 W (200 %)"},  // clamped to 200
      {"<output_voltage>229</output_voltage>", "output_voltage", "229 V"},
  };
  for (const auto& c : cases) {
    Deliver(Status(c.fields));
    EXPECT_EQ(Text("current status", c.id), c.expected) << c.fields;
  }
  // The scale follows Present's rating: the full mark is 900 W and the half mark 450 W.
  EXPECT_EQ(Text("current status", "scale_full"), "900 W");
  EXPECT_EQ(Text("current status", "scale_half"), "450 W");
  // On battery with time_to_shutdown of 75 seconds, the title bar switches to the shutdown
  // countdown in m:ss, so 75 reads "1:15".
  Deliver(Status("<power_supplied>battery</power_supplied><battery_capacity>40</battery_capacity>"
                 "<time_to_shutdown>75</time_to_shutdown><remain_runtime>600</remain_runtime>"));
  EXPECT_EQ(Text("panel top", "runtime_title"), "Time To Shutdown");
  EXPECT_EQ(Text("panel top", "runtime_value"), "1:15");
  // The battery icon's band for 40 % is compared as the attribute string the page sets on its svg.
  EXPECT_EQ(Eval("F('current status').document.querySelector('#battery_icon svg').getAttribute('data-band')"), "2d");
  // Lost communication returns the fields to the same placeholders as before the service was
  // known.
  Deliver("<poll><current_status><comm_lost>yes</comm_lost></current_status></poll>");
  EXPECT_EQ(Text("current status", "source"), "Unknown");
  EXPECT_EQ(Text("current status", "capacity"), "---");
}

// The sound control stays disabled until both the service and the UPS's communication are known to
// be good. Present alone is not enough; a status with comm_lost no enables the control. comm_lost
// yes disables it again, and so does service_not_ready yes.
TEST_F(Pages, EditingPagesAreDisabledWhileTheServiceIsMissingOrTheUpsLost) {
  Show("notification", "notification");
  auto disabled = [] { return Eval("String(F('notification').document.getElementById('sound').disabled)"); };
  EXPECT_EQ(disabled(), "true");
  Present();
  EXPECT_EQ(disabled(), "true");  // communication not yet known
  Deliver(Status("<battery_capacity>100</battery_capacity>"));
  EXPECT_EQ(disabled(), "false");
  Deliver("<poll><current_status><comm_lost>yes</comm_lost></current_status></poll>");
  EXPECT_EQ(disabled(), "true");
  Deliver(Status(""));
  EXPECT_EQ(disabled(), "false");
  Deliver("<poll><service_not_ready>yes</service_not_ready></poll>");
  EXPECT_EQ(disabled(), "true");
}

// Each action sends one document of its own. Clicking sound sends the whole notification settings.
// The runtime page polls its table once when shown, and changing keep_time pushes the runtime
// settings with the new value. The title bar's requests are local ones and do not go to the
// service.
TEST_F(Pages, PagesSendTheDocumentsOfTheirActions) {
  Present();
  Deliver(Status(""));
  Show("notification", "notification");
  Eval("F('notification').document.getElementById('sound').click(); 'ok'");
  EXPECT_EQ(Sent(PageBridge::Kind::kRemote),
            std::vector<std::string>{"<push><notification><sound>off</sound><alarm type=\"on\"><period>no</period>"
                                     "<from>18</from><to>9</to></alarm></notification></push>"});
  requests_.clear();

  Show("runtime", "runtime");
  // Exactly one poll: a second one would mean the page asks again on its own before any change.
  EXPECT_EQ(Sent(PageBridge::Kind::kRemote), std::vector<std::string>{"<poll><runtime/></poll>"});  // once on load
  requests_.clear();
  // Setting value alone fires no event, so the change event is dispatched by hand, as a user's
  // choice would fire it.
  Eval("var s = F('runtime').document.getElementById('keep_time'); s.value = '7';"
       "s.dispatchEvent(new Event('change')); 'ok'");
  EXPECT_EQ(Sent(PageBridge::Kind::kRemote),
            std::vector<std::string>{"<push><runtime><method>preserve</method><time><preserve>5</preserve>"
                                     "<keep_run>7</keep_run></time></runtime></push>"});
  requests_.clear();

  // the title bar: layout switch, close, and help with the current function
  Eval("F('panel top').document.getElementById('help').click(); F('panel top').document.getElementById('layout').click(); 'ok'");
  // Help is clicked before layout, and the expected order shows that requests keep the order of
  // the clicks. Help names the page being shown, runtime.
  EXPECT_EQ(Sent(PageBridge::Kind::kLocal),
            (std::vector<std::string>{"<push><online_help>runtime</online_help></push>", "<push><extend>small</extend></push>"}));
  // The layout switch loads the small layout, whose frame is titled "small"; the close button is
  // looked for there.
  ASSERT_TRUE(WaitFor("small"));
  requests_.clear();
  Eval("F('small').document.getElementById('close').click(); 'ok'");
  EXPECT_EQ(Sent(PageBridge::Kind::kLocal), std::vector<std::string>{"<push><close/></push>"});
}

// Three combinations of enable and allowed. Each is checked against the text of the action at
// shutdown and against which of the three blocks is shown. With enable yes the power-off link
// shows. With enable yes and allowed no the not-now block also shows. With enable no the hibernate
// link shows instead.
TEST_F(Pages, TheRuntimePageShowsTheActionAtShutdownAndSwitchesIt) {
  Present();
  Deliver(Status(""));
  Show("runtime", "runtime");
  // Builds a runtime reply with fixed preserve and keep_run times; only the hibernate flags and
  // the action vary.
  auto runtime = [](const char* enable, const char* allowed, const char* action) {
    return std::string("<poll><runtime><method>preserve</method><time><preserve>5</preserve><keep_run>5</keep_run>"
                       "</time><hibernate><support>yes</support><enable>") + enable + "</enable><allowed>" + allowed +
           "</allowed><action>" + action + "</action></hibernate></runtime></poll>";
  };
  // Gives "yes" unless the element's inline display is "none"; a display set by a stylesheet is
  // not seen here.
  auto shown = [](const char* id) {
    return Eval("F('runtime').document.getElementById('" + std::string(id) + "').style.display !== 'none' ? 'yes' : 'no'");
  };
  struct Case {
    const char* enable;
    const char* allowed;
    const char* action;
    const char* text;
    const char* not_now;
    const char* enable_link;
    const char* power_off_link;
  } cases[] = {
      {"yes", "yes", "hibernate", "Hibernate", "no", "no", "yes"},
      {"yes", "no", "off", "Power off", "yes", "no", "yes"},
      {"no", "yes", "off", "Power off", "no", "yes", "no"},
  };
  for (const Case& c : cases) {
    // Names the case in failure messages, since four expectations share one loop.
    SCOPED_TRACE(std::string(c.enable) + " " + c.allowed);
    Deliver(runtime(c.enable, c.allowed, c.action));
    EXPECT_EQ(Text("runtime", "action_text"), c.text);
    EXPECT_EQ(shown("not_now_block"), c.not_now);
    EXPECT_EQ(shown("hibernate_block"), c.enable_link);
    EXPECT_EQ(shown("power_off_block"), c.power_off_link);
  }
  // Back to hibernate enabled, so clicking power_off has something to switch off.
  Deliver(runtime("yes", "yes", "hibernate"));
  requests_.clear();
  Eval("F('runtime').document.getElementById('power_off').click(); 'ok'");
  // Switching sends the change and then polls the runtime table again, in that order.
  EXPECT_EQ(Sent(PageBridge::Kind::kRemote),
            (std::vector<std::string>{"<push><runtime><hibernate><enable>no</enable></hibernate></runtime></push>",
                                      "<poll><runtime/></poll>"}));
}

// The mute button is enabled only while muteui_state is active. Clicking it sends alarm_mute and
// sets the pool's state to disable at once, so the button is disabled again without waiting for
// the service's next report.
TEST_F(Pages, MuteButtonWorksOnlyWhileActive) {
  Present();
  Deliver(Status("<power_supplied>battery</power_supplied>"));
  auto mute = [] { return Eval("String(F('panel top').document.getElementById('mute').disabled)"); };
  EXPECT_EQ(mute(), "true");
  Deliver("<poll><muteui_state>active</muteui_state></poll>");
  EXPECT_EQ(mute(), "false");
  Eval("F('panel top').document.getElementById('mute').click(); 'ok'");
  EXPECT_EQ(Sent(PageBridge::Kind::kRemote), std::vector<std::string>{"<push><alarm_mute/></push>"});
  EXPECT_EQ(Pool("D.muteui_state"), "disable");
  EXPECT_EQ(mute(), "true");
}

// Entries the pages refuse leave the day at its defaults: Monday's minute 7 and Wednesday's hour
// 24 are refused, while Tuesday's 7:15 is taken. Thursday's unknown flag text reads as no, but the
// rest of its entry is kept. days is indexed from Sunday at 0, so days[1] is Monday, and the
// element ids end in the same index.
TEST_F(Pages, ScheduleEntriesAreCheckedAndOnlyTheEditedDayIsSent) {
  Present();
  Deliver(Status(""));
  Show("schedule", "schedule");
  // One schedule entry for day, switching off at 22:30 with off_active yes; the on hour, on minute
  // and on_active vary per call.
  auto entry = [](const char* day, int hour, int minute, const char* on_active) {
    return std::string("<schedule><on_weekday>") + day + "</on_weekday><on_hour>" + std::to_string(hour) +
           "</on_hour><on_minute>" + std::to_string(minute) + "</on_minute><off_weekday>" + day +
           "</off_weekday><off_hour>22</off_hour><off_minute>30</off_minute><off_only>no</off_only>"
           "<off_active>yes</off_active><on_active>" + on_active + "</on_active></schedule>";
  };
  Deliver("<poll><schedules>" + entry("monday", 8, 7, "yes") + entry("tuesday", 7, 15, "yes") +
          entry("wednesday", 24, 0, "yes") + entry("thursday", 6, 0, "maybe") + "</schedules></poll>");
  // Monday keeps minute 0 and off_active false, the values of a day with no accepted entry,
  // although its entry said 7 and yes.
  EXPECT_EQ(Pool("D.schedules.days[1].on_minute + '/' + D.schedules.days[1].off_active"), "0/false");  // minute 7
  EXPECT_EQ(Pool("D.schedules.days[2].on_hour + ':' + D.schedules.days[2].on_minute"), "7:15");
  EXPECT_EQ(Pool("D.schedules.days[3].on_hour"), "9");   // hour 24
  EXPECT_EQ(Pool("D.schedules.days[4].on_active"), "false");  // any flag text other than yes is "no"...
  EXPECT_EQ(Pool("D.schedules.days[4].on_hour"), "6");       // ...and the entry is taken
  EXPECT_EQ(Eval("F('schedule').document.getElementById('on_minute_2').value"), "15");
  Snapshot("kelvo-schedule");
  requests_.clear();
  // Checking Sunday's off_only sends one push that holds that day alone, with its other fields as
  // the page holds them: on at 9:00, off at 17:00, flags off.
  Eval("var c = F('schedule').document.getElementById('off_only_0'); c.click(); 'ok'");
  auto sent = Sent(PageBridge::Kind::kRemote);
  ASSERT_EQ(sent.size(), 1u);
  // only Sunday: a change another client made meanwhile to another day stays
  EXPECT_EQ(sent[0], "<push><schedules><schedule><on_weekday>sunday</on_weekday><on_hour>9</on_hour>"
                     "<on_minute>0</on_minute><off_weekday>sunday</off_weekday><off_hour>17</off_hour>"
                     "<off_minute>0</off_minute><off_only>yes</off_only><off_active>no</off_active>"
                     "<on_active>no</on_active></schedule></schedules></push>");
  // the page reads the service's table again while it is shown, and shows
  // what another client set
  requests_.clear();
  // Waits up to 15000 ms for the page's own repeated poll of both schedule tables, which it sends
  // while it is shown, without any action.
  ASSERT_TRUE(TestSession::SpinUntil([] {
    for (const auto& r : requests_) {
      if (r.document == "<poll><schedules/><schedules content=\"recent\"/></poll>") return true;
    }
    return false;
  }, 15000));
  // Friday is index 5: its 6:45 and on_active yes reach the form.
  Deliver("<poll><schedules>" + entry("friday", 6, 45, "yes") + "</schedules></poll>");
  EXPECT_EQ(Eval("F('schedule').document.getElementById('on_minute_5').value"), "45");
  EXPECT_EQ(Eval("String(F('schedule').document.getElementById('on_active_5').checked)"), "true");
  // no schedule support: unusable, flags cleared
  Deliver("<poll><service_not_ready>yes</service_not_ready></poll>");
  // Tuesday's off_active was accepted earlier; service_not_ready sets it to false.
  EXPECT_EQ(Pool("D.schedules.days[2].off_active"), "false");
}

// A running shutdown shows its action and the seconds left, in the title
// bar (both layouts) and on the status page; before the first search of
// the UPS has ended the window says it is connecting.
TEST_F(Pages, ARunningShutdownShowsItsActionAndSecondsAndTheFirstSearchIsConnecting) {
  // An empty poll after the service is ready stands for the time before the first search ends, and
  // is shown as connecting. A status with comm_lost yes then replaces that text.
  Deliver("<poll><service_not_ready>no</service_not_ready></poll>");
  Deliver("<poll></poll>");  // the status poll's answer while kelvod searches
  EXPECT_EQ(Text("panel bottom", "state"), "Connecting to the UPS");
  Deliver("<poll><current_status><comm_lost>yes</comm_lost></current_status></poll>");
  EXPECT_EQ(Text("panel bottom", "state"), "Communication with the UPS is lost");
  Present();
  // This time_to_shutdown of 0 is what the none and abort cases fall back to, reading "0:00".
  Deliver(Status("<power_supplied>battery</power_supplied><time_to_shutdown>0</time_to_shutdown>"));
  EXPECT_EQ(Text("panel bottom", "state"), "Connected to the UPS");
  // A warn or hold shutdown shows the method's title, the delay in m:ss and a banner with the
  // seconds: 12 reads "0:12" and 75 reads "1:15". none and abort hide the banner and return to the
  // plain title.
  struct Case {
    std::string shutdown;
    std::string title, value, banner;
  } cases[] = {
      {"<state>warn</state><delay>12</delay><method>hibernate</method><reason>burnout</reason>", "Hibernating in",
       "0:12", "Hibernating in 12 s"},
      {"<state>hold</state><delay>75</delay><method>off</method>", "Shutting down in", "1:15", "Shutting down in 75 s"},
      {"<state>none</state>", "Time To Shutdown", "0:00", ""},
      {"<state>abort</state>", "Time To Shutdown", "0:00", ""},
  };
  for (const auto& c : cases) {
    Deliver("<poll><shutdown>" + c.shutdown + "</shutdown></poll>");
    EXPECT_EQ(Text("panel top", "runtime_title"), c.title) << c.shutdown;
    EXPECT_EQ(Text("panel top", "runtime_value"), c.value) << c.shutdown;
    EXPECT_EQ(Eval("F('current status').document.getElementById('shutdown').style.display === 'none' ? '' : "
                   "F('current status').document.getElementById('shutdown').textContent"),
              c.banner)
        << c.shutdown;
  }
  // A warn state with 9 seconds left; the countdown's colour is compared as the computed style
  // string.
  Deliver("<poll><shutdown><state>warn</state><delay>9</delay><method>off</method></shutdown></poll>");
  EXPECT_EQ(Eval("getComputedStyle(F('panel top').document.getElementById('runtime_value')).color"),
            "rgb(255, 107, 107)");
  Snapshot("kelvo-shutdown-countdown");
  Deliver("<poll><service_not_ready>yes</service_not_ready></poll>");  // no countdown without the service
  // Without the service, the title falls back to the estimated runtime rather than the shutdown
  // title.
  EXPECT_EQ(Text("panel top", "runtime_title"), "Estimated Runtime");
}

// refresh_log grows by one on the change to not ready. A second, identical report is no change and
// adds nothing.
TEST_F(Pages, ServiceNotReadyTwiceRefreshesOnce) {
  Present();
  auto count = [] { return std::stoi(Pool("D.refresh_log.length")); };
  int before = count();
  Deliver("<poll><service_not_ready>yes</service_not_ready></poll>");
  int once = count();
  EXPECT_EQ(once, before + 1);
  Deliver("<poll><service_not_ready>yes</service_not_ready></poll>");
  EXPECT_EQ(count(), once);
  EXPECT_EQ(Text("panel bottom", "state"), "The service is not running");
}

// The week 0 record is summed by row. Row 1 joins power lost and frequency failure: 1 + 1 times
// and 3725 + 1 = 3726 seconds, shown as 1 hour, 2 minutes, 6 seconds. Row 2 is under voltage, with
// none. Row 3 is over voltage: 3 times and 61 seconds, shown as 1 minute, 1 second. The date
// arrives as year/month/day hour:minute:second without padding.
TEST_F(Pages, StatisticsCountsAndDurations) {
  Present();
  Show("statistics", "statistics");
  std::string record0 =
      "<record week=\"0\"><power_lost><times>1</times><during>3725</during></power_lost>"
      "<under_voltage><times>0</times><during>0</during></under_voltage><over_voltage><times>3</times>"
      "<during>61</during></over_voltage><input_freq_fail><times>1</times><during>1</during></input_freq_fail>"
      "</record>";
  Deliver("<poll><statistics><last_event_id>2</last_event_id><last_event_date>2026/12/13 9:5:2</last_event_date>"
          "<display_period/>" + record0 + "<record week=\"9\"><power_lost><times>5</times></power_lost></record>"
          "</statistics></poll>");
  EXPECT_EQ(Text("statistics", "last_event"), "AC utility power is too low, use battery power at Dec 13, 2026, 9:05 AM.");
  auto cell = [](int row, int column) {
    return Eval("F('statistics').document.getElementById('table').rows[" + std::to_string(row) + "].cells[" +
                std::to_string(column) + "].textContent");
  };
  EXPECT_EQ(cell(1, 1), "2 times");  // power lost + frequency failure
  EXPECT_EQ(cell(1, 2), "1 hour, 2 minutes, 6 seconds");
  EXPECT_EQ(cell(2, 1), "Never");
  EXPECT_EQ(cell(2, 2), "None");
  EXPECT_EQ(cell(3, 1), "3 times");
  EXPECT_EQ(cell(3, 2), "1 minute, 1 second");
  requests_.clear();
  // Choosing period 2 is stored as a local preference and not sent to the service. The table is
  // redrawn from the records already held, and row 1 then reads Never.
  Eval("var s = F('statistics').document.getElementById('period'); s.value = '2'; s.dispatchEvent(new Event('change')); 'ok'");
  EXPECT_EQ(Sent(PageBridge::Kind::kLocal),
            std::vector<std::string>{"<push><kelvo><preference><history_period>2</history_period></preference></kelvo></push>"});
  EXPECT_EQ(cell(1, 1), "Never");
}

// Times, dates and numbers follow the locale the window hands over, not
// the English forms in every language.
TEST_F(Pages, TimesDatesAndNumbersFollowTheLocale) {
  // For each locale the test checks the last event's date, an hour option of the schedule page and
  // the self-test's date. Each page is shown again after the locale changes, so it redraws with
  // the new one.
  struct Case {
    const char* locale;
    const char* last_event, *hour, *selftest_date;
  } cases[] = {
      {"en-US", "Dec 13, 2026, 9:05 AM", "9 AM", "Dec 14, 2026"},
      {"de-DE", "13.12.2026, 09:05", "09 Uhr", "14.12.2026"},
  };
  Present();
  Deliver(Status(""));
  Deliver("<poll><statistics><last_event_id>1</last_event_id><last_event_date>2026/12/13 9:5:2</last_event_date>"
          "</statistics><selftest><state>done</state><date>2026/12/14</date><result>success</result></selftest></poll>");
  for (const auto& c : cases) {
    Deliver(std::string("<poll><locale>") + c.locale + "</locale></poll>");
    Show("statistics", "statistics");
    // find, not equality: the formatted date is part of a longer sentence.
    EXPECT_NE(Text("statistics", "last_event").find(c.last_event), std::string::npos)
        << c.locale << ": " << Text("statistics", "last_event");
    Show("schedule", "schedule");
    EXPECT_EQ(Eval("F('schedule').document.getElementById('on_hour_1').selectedOptions[0].textContent"), c.hour)
        << c.locale;
    Show("selftest", "selftest");
    EXPECT_EQ(Text("selftest", "date"), c.selftest_date) << c.locale;
  }
  Deliver("<poll><locale>x'); top.pwned=1; ('</locale></poll>");  // not a tag: ignored
  // The refused value leaves the locale last set in the loop, de-DE.
  EXPECT_EQ(Pool("D.locale"), "de-DE");
}

// About is reached from the configure page by way of the help catalog. The version arrives in a
// poll of its own and is shown after the word Version.
TEST_F(Pages, AboutShowsTheProgramsVersion) {
  Show("configure", "configure");
  Deliver("<poll><ui_page><catalog>help</catalog><function>about</function></ui_page></poll>");
  ASSERT_TRUE(WaitFor("about"));
  Deliver("<poll><about><version>1.2.3</version></about></poll>");
  EXPECT_EQ(Text("about", "version"), "Version 1.2.3");
}

// hostile holds quotes, backslashes, markup, a script end tag, a newline and a Unicode line
// separator. escaped turns only <, > and & into entities, so as XML text it parses back to hostile
// exactly. The pages must show it as text, build no element from it and run none of it, so
// window.pwned must stay undefined.
TEST_F(Pages, HostileTextShowsAsTextAndRunsNothing) {
  const std::string hostile = "Evil\"' \\\\ </script><img src=x onerror=\"top.pwned=1\"><script>top.pwned=2</script>\n"
                              "line2 \xE2\x80\xA8 end";
  std::string escaped;
  for (char c : hostile) {
    if (c == '<') escaped += "&lt;";
    else if (c == '>') escaped += "&gt;";
    else if (c == '&') escaped += "&amp;";
    else escaped += c;
  }
  Present();
  Deliver("<poll><specification><battery_backup><product>" + escaped +
          "</product><feature><available><model_name/></available></feature></battery_backup></specification></poll>");
  Deliver(Status(""));
  // a document that is not XML at all, shaped to end the string literal
  Deliver("\"); top.pwned = 3; (\"");
  // A document that is nothing but a script end tag followed by a script.
  Deliver("</script><script>top.pwned=4</script>");
  // Inside the XML, a backslash and quote sequence shaped to end a string literal in a built
  // script; it must be shown literally below.
  Deliver("<poll><specification><battery_backup><product>\\\"); top.pwned=5; //</product></battery_backup></specification></poll>");
  // A longer wait than Deliver's own, so that anything the documents might have started has time
  // to run.
  Settle(300);
  EXPECT_EQ(Eval("String(window.pwned)"), "undefined");
  std::string shown = Text("panel bottom", "model");
  EXPECT_EQ(shown, "\\\"); top.pwned=5; //");
  Deliver("<poll><specification><battery_backup><product>" + escaped +
          "</product><feature><available><model_name/></available></feature></battery_backup></specification></poll>");
  // Once the escaped product arrives, the model reads exactly the raw string, and the panel holds
  // no img element.
  EXPECT_EQ(Text("panel bottom", "model"), hostile);
  EXPECT_EQ(Eval("String(F('panel bottom').document.querySelectorAll('img').length)"), "0");
  Settle(300);
  EXPECT_EQ(Eval("String(window.pwned)"), "undefined");
}

// A start command asks for runtime before the saved preferences arrive. The preferences then ask
// the window to move and to take the small layout, but the page stays the one the start command
// chose. From the display block, the pool reads sense.load and available.selftest as true and
// sense.runtime, which is absent, as false, and the schedule page becomes available.
TEST_F(Pages, TheSavedPreferencesRestoreLayoutPageAndFlags) {
  Deliver("<poll><ui_page><catalog>configure</catalog><function>runtime</function></ui_page></poll>");
  Deliver("<poll><kelvo><preference><layout>concise</layout><position><x>40</x><y>50</y></position>"
          "<page>statistics</page><history_period>2</history_period></preference><display><feature_mark>1"
          "</feature_mark><ups_level>advanced</ups_level><schedule_support_mode>off_on</schedule_support_mode>"
          "<sense_load>yes</sense_load><available_selftest>yes</available_selftest></display></kelvo></poll>");
  // restore_move and extend go in one push, the move first.
  EXPECT_EQ(Sent(PageBridge::Kind::kLocal),
            std::vector<std::string>{"<push><restore_move><x>40</x><y>50</y></restore_move><extend>small</extend></push>"});
  ASSERT_TRUE(WaitFor("small"));
  EXPECT_EQ(Pool("D.func"), "runtime");  // the start command's page wins over the saved one
  EXPECT_EQ(Pool("D.stats.period"), "2");
  EXPECT_EQ(Pool("D.spec.sense.load + '/' + D.spec.available.selftest + '/' + D.spec.sense.runtime"), "true/true/false");
  EXPECT_EQ(Pool("KelvoPool().check_page_available('schedule')"), "true");
  requests_.clear();
  Eval("F('small').document.getElementById('layout').click(); 'ok'");
  // From the small layout, the layout button asks for full, and the page shown before, runtime,
  // comes back.
  EXPECT_EQ(Sent(PageBridge::Kind::kLocal), std::vector<std::string>{"<push><extend>full</extend></push>"});
  ASSERT_TRUE(WaitFor("runtime"));
}

// TranslateScript applies the German catalogue to the pages already loaded. Texts already shown
// and texts written later from new values both come out translated.
TEST_F(Pages, TranslationReachesEveryPage) {
  std::ifstream in(KELVO_GERMAN_FILE);
  ASSERT_TRUE(in) << KELVO_GERMAN_FILE;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Eval(PageBridge::TranslateScript(text) + " 'ok'");
  Settle();
  EXPECT_EQ(Eval("F('current status').document.querySelector('h1').textContent"), "Aktueller Status");
  EXPECT_EQ(Text("current status", "source"), "Unbekannt");
  EXPECT_EQ(Text("panel bottom", "state"), "Der Dienst läuft nicht");
  Present();
  Deliver(Status("<power_supplied>battery</power_supplied><remain_runtime>600</remain_runtime>"));
  EXPECT_EQ(Text("current status", "source"), "Batterie");
  EXPECT_EQ(Text("current status", "runtime_unit"), "Minuten");
  Snapshot("kelvo-current-status-german");
}

// Every element of every frame whose text does not fit its box: cut by its
// own box (hidden or scrolled overflow), outside its card or frame, or
// running into its neighbour in a row. "frame: element: text" per line.
constexpr const char* kOverflowScript = R"JS(
(function () {
  var out = [];
  function name(e) { return e.tagName.toLowerCase() + (e.id ? '#' + e.id : '') + (e.className && e.className.baseVal === undefined ? '.' + e.className : ''); }
  function shown(e) { var r = e.getBoundingClientRect(); return r.width > 0 && r.height > 0; }
  function ownText(e) {
    for (var c = e.firstChild; c; c = c.nextSibling) if (c.nodeType === 3 && c.textContent.trim()) return true;
    return e.tagName === 'SELECT' || e.tagName === 'BUTTON';
  }
  (function walk(w) {
    var d;
    try { d = w.document; } catch (e) { return; }
    if (d.body && w !== top && d.title !== 'data pool' && d.title !== 'main') {
      var view = d.documentElement;
      d.querySelectorAll('body *').forEach(function (e) {
        if (!shown(e) || e.closest('svg')) return;
        var style = w.getComputedStyle(e), text = (e.textContent || '').trim().slice(0, 40);
        var clips = style.overflowX !== 'visible' || style.textOverflow === 'ellipsis';
        if (clips && e.scrollWidth > e.clientWidth + 1 && ownText(e)) out.push(d.title + ': ' + name(e) + ' cut across: ' + text);
        if (clips && style.overflowY !== 'visible' && e.scrollHeight > e.clientHeight + 1 && e.clientHeight > 0)
          out.push(d.title + ': ' + name(e) + ' cut below: ' + text);
        if (!ownText(e)) return;
        if (!clips && e.clientWidth > 0 && e.scrollWidth > e.clientWidth + 1 && style.display !== 'inline')
          out.push(d.title + ': ' + name(e) + ' wider than its box: ' + text);
        var r = e.getBoundingClientRect(), box = (e.closest('.card') || d.body).getBoundingClientRect();
        if (r.right > Math.min(box.right, view.clientWidth) + 1 || r.left < box.left - 1)
          out.push(d.title + ': ' + name(e) + ' outside its box: ' + text);
        if (r.bottom > view.clientHeight + 1) out.push(d.title + ': ' + name(e) + ' below the frame: ' + text);
      });
      d.querySelectorAll('.row').forEach(function (row) {
        var kids = Array.prototype.filter.call(row.children, shown);
        for (var i = 1; i < kids.length; i++) {
          if (kids[i].getBoundingClientRect().left < kids[i - 1].getBoundingClientRect().right - 1)
            out.push(d.title + ': ' + name(kids[i - 1]) + ' runs into ' + name(kids[i]) + ': ' + (row.textContent || '').trim().slice(0, 60));
        }
      });
    }
    for (var i = 0; i < w.frames.length; i++) walk(w.frames[i]);
  })(window);
  return out.join('\n');
})()
)JS";

// Every page holds its texts, in English and in German (the longest), in
// both layouts, with the values a working UPS shows.
TEST_F(Pages, EveryPageHoldsItsTextsInEnglishAndGermanInBothLayouts) {
  std::ifstream in(KELVO_GERMAN_FILE);
  ASSERT_TRUE(in) << KELVO_GERMAN_FILE;
  std::string german((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Pairs of the function name the ui_page poll uses and the title of the frame it loads.
  const char* functions[][2] = {
      {"current_status", "current status"}, {"statistics", "statistics"}, {"history", "history"},
      {"configure", "configure"},
      {"schedule", "schedule"}, {"notification", "notification"}, {"runtime", "runtime"},
      {"voltage_adjust", "voltage adjust"}, {"voltage_sensitivity", "voltage sensitivity"}, {"selftest", "selftest"},
      {"about", "about"}, {"help", "help"}};
  for (const char* language : {"English", "German"}) {
    // Reloaded for each language, so the German catalogue and locale never reach the English pass.
    view_->Load();
    ASSERT_TRUE(TestSession::SpinUntil([] { return view_->IsLoaded(); }));
    ASSERT_TRUE(WaitFor("current status"));
    if (std::string(language) == "German") {
      Eval(PageBridge::TranslateScript(german) + " 'ok'");
      Deliver("<poll><locale>de-DE</locale></poll>");
    }
    Present();
    Deliver(Status("<power_supplied>battery</power_supplied><voltage_condition>zero</voltage_condition>"
                   "<battery_capacity>100</battery_capacity><battery_situation>discharging</battery_situation>"
                   "<load_level>100</load_level><over_load>yes</over_load><input_voltage>0</input_voltage>"
                   "<output_voltage>230</output_voltage><remain_runtime>5999</remain_runtime>"
                   "<time_to_shutdown>227</time_to_shutdown>"));
    Deliver("<poll><shutdown><state>warn</state><delay>227</delay><method>hibernate</method></shutdown>"
            "<statistics><last_event_id>6</last_event_id><last_event_date>2026/12/13 23:55:2</last_event_date>"
            "<record week=\"0\"><power_lost><times>12</times><during>13727</during></power_lost><under_voltage>"
            "<times>1</times><during>227</during></under_voltage><over_voltage><times>3</times><during>3599</during>"
            "</over_voltage><boost_voltage><times>10</times><during>36011</during></boost_voltage></record></statistics>"
            "<selftest><state>done</state><date>2026/12/14</date><result>warning</result></selftest>"
            "<runtime><method>keep_run</method><time><preserve>5</preserve><keep_run>8</keep_run></time>"
            "<hibernate><support>yes</support><enable>no</enable></hibernate></runtime></poll>");
    // 1437 empty samples, then three. The start lies 1439 steps of 60 s before now, so the three
    // values fall at now minus 120 s, now minus 60 s and now.
    Deliver("<poll><history period=\"day\" now=\"1765713600\" start=\"1765627260\" step=\"60\"><samples>" +
            std::string(1437, ';') + "231 35 100;0 41 97;230 40 95</samples><energy start=\"1765630800\" step=\"3600\">" +
            std::string(20, ';') + "12312;;540;90</energy><event code=\"1\" start=\"1765710000\" duration=\"13727\" "
            "ongoing=\"no\"/><event code=\"3\" start=\"1765713000\" duration=\"227\" ongoing=\"yes\"/></history></poll>");
    for (const auto& function : functions) {
      // The catalog each function sits under: about and help under help, the three monitoring
      // pages under monitor, and the rest under configure.
      std::string catalog = function[0] == std::string("about") || function[0] == std::string("help")
                                ? "help"
                                : function[0] == std::string("current_status") || function[0] == std::string("statistics") ||
                                          function[0] == std::string("history")
                                      ? "monitor"
                                      : "configure";
      Deliver("<poll><ui_page><catalog>" + catalog + "</catalog><function>" + function[0] + "</function></ui_page></poll>");
      ASSERT_TRUE(WaitFor(function[1])) << function[0];
      Settle(200);
      EXPECT_EQ(Eval(kOverflowScript), "") << language << ", " << function[0];
      std::string name = function[0];
      // Snapshots are taken only of the German versions of four pages, with underscores in the
      // file name turned into dashes.
      if (std::string(language) == "German" && (name == "statistics" || name == "schedule" || name == "runtime" || name == "history")) {
        std::replace(name.begin(), name.end(), '_', '-');
        Snapshot("kelvo-" + name + "-german");
      }
    }
    // The layout button in the full layout's title bar switches to the small layout, which is
    // checked on its own below.
    Eval("F('panel top').document.getElementById('layout').click(); 'ok'");
    ASSERT_TRUE(WaitFor("small"));
    Settle(200);
    EXPECT_EQ(Eval(kOverflowScript), "") << language << ", small layout";
    // on mains: the estimated runtime, the longest title
    Deliver("<poll><shutdown><state>none</state></shutdown></poll>");
    Deliver(Status("<power_supplied>utility</power_supplied><voltage_condition>normal</voltage_condition>"
                   "<battery_capacity>100</battery_capacity><remain_runtime>5999</remain_runtime>"));
    EXPECT_EQ(Eval(kOverflowScript), "") << language << ", small layout on mains";
  }
}

// The history page draws what kelvod's "history" reply holds: the outages as
// bands, the hours' energy as bars, the last sample as the figures, and asks
// for the period the user picks.
TEST_F(Pages, HistoryChartsShowTheRepliesValues) {
  // A specification with battery capacity among the senses is delivered after Present's, before
  // the history page is shown.
  Present();
  Deliver(
      "<poll><specification><battery_backup><rating_watt>900</rating_watt><rating_volt>230</rating_volt>"
      "<feature><feature_mark>3</feature_mark><sense><power_lost/><load/><battery_capacity/></sense>"
      "<ups_level>advanced</ups_level></feature></battery_backup></specification></poll>");
  requests_.clear();
  Deliver("<poll><ui_page><catalog>monitor</catalog><function>history</function></ui_page></poll>");
  ASSERT_TRUE(WaitFor("history"));
  // Showing the history page sends one poll for the default period, day.
  EXPECT_EQ(Sent(PageBridge::Kind::kRemote), std::vector<std::string>{"<poll><history period=\"day\"/></poll>"});

  // The day reply has samples every 60 s ending at now. The energy is per hour from 23 hours
  // before now, so after 20 empty hours it holds 312 Wh, then none, then 540 Wh in the hour before
  // the last and 90 Wh in the last; 312 + 540 + 90 = 942 Wh. The events with codes 1 and 2 count
  // as power problems (75 + 5 = 80 s, shown as 1 minute, 20 seconds); code 4 does not.
  const long long now = 1765713600;
  std::string samples(1437, ';');
  samples += "231 35 100;0 41 97;230 40 95";
  const std::string energy = std::string(20, ';') + "312;;540;90";
  auto history = [&](const char* period) {
    return std::string("<poll><history period=\"") + period + "\" now=\"" + std::to_string(now) + "\" start=\"" +
           std::to_string(now - 1439 * 60) + "\" step=\"60\"><samples>" + samples + "</samples><energy start=\"" +
           std::to_string(now - 23 * 3600) + "\" step=\"3600\">" + energy + "</energy>" +
           "<event code=\"1\" start=\"" + std::to_string(now - 150) + "\" duration=\"75\" ongoing=\"no\"/>" +
           "<event code=\"2\" start=\"" + std::to_string(now - 3600) + "\" duration=\"5\" ongoing=\"no\"/>" +
           "<event code=\"4\" start=\"" + std::to_string(now - 100) + "\" duration=\"10\" ongoing=\"no\"/>" +
           "</history></poll>";
  };
  Deliver(history("day"));
  EXPECT_EQ(Text("history", "outages"), "Power problems in this period: 2 (1 minute, 20 seconds)");
  EXPECT_EQ(Text("history", "energy_sum"), "942 Wh");
  // The figures are the last sample's: 230 V, 40 % and 95 %. The voltage's title gives the lowest
  // and highest samples, 0 and 231.
  EXPECT_EQ(Text("history", "voltage_text"), "230 V");
  EXPECT_EQ(Text("history", "load_text"), "40 %");
  EXPECT_EQ(Text("history", "charge_text"), "95 %");
  EXPECT_EQ(Eval("F('history').document.getElementById('voltage_text').title"), "lowest 0 V, highest 231 V");
  // Joins, with '|', one value from every element that matches selector inside chart, in document
  // order.
  auto each = [](const std::string& chart, const std::string& selector, const std::string& what) {
    return Eval("Array.prototype.map.call(F('history').document.querySelectorAll('#" + chart + " " + selector +
                "'), function (e) { return " + what + "; }).join('|')");
  };
  EXPECT_EQ(each("energy_chart", ".bar", "e.getAttribute('data-value')"), "312|540|90");
  // The bars stand in their hours: 540 Wh is the hour before the last.
  EXPECT_EQ(Eval("(function () { var b = F('history').document.querySelectorAll('#energy_chart .bar');"
                 " return b[2].getAttribute('x') > b[1].getAttribute('x') && b[1].getAttribute('x') > b[0].getAttribute('x'); })()"),
            "true");
  // Two power problems on every chart's time axis; the boost is none.
  for (const char* chart : {"energy_chart", "voltage_chart", "load_chart", "charge_chart"}) {
    // Every chart carries the same two bands, each named by the text before the first comma of its
    // title.
    EXPECT_EQ(each(chart, ".band", "e.querySelector('title').textContent.split(',')[0]"), "Power Outage|Under Voltage")
        << chart;
  }
  // The voltage line has a path; its shape is not checked.
  EXPECT_NE(each("voltage_chart", ".line", "e.getAttribute('d')"), "");
  EXPECT_EQ(Eval(kOverflowScript), "");
  Snapshot("kelvo-history");

  requests_.clear();
  // Switching to week polls for that period and clears the day's figures at once, rather than
  // showing them under the wrong period.
  Eval("var s = F('history').document.getElementById('span'); s.value = 'week'; s.dispatchEvent(new Event('change')); 'ok'");
  EXPECT_EQ(Sent(PageBridge::Kind::kRemote), std::vector<std::string>{"<poll><history period=\"week\"/></poll>"});
  EXPECT_EQ(Text("history", "energy_sum"), "---") << "no week yet: nothing of the day's reply";
  // service_not_ready resets the outage summary to the placeholder.
  Deliver("<poll><service_not_ready>yes</service_not_ready></poll>");
  EXPECT_EQ(Text("history", "outages"), "---");
}

// The web processes that are children of this test.
std::set<pid_t> WebProcesses() {
  std::set<pid_t> out;
  // Scans /proc, where numeric names are processes. /proc/<pid>/stat holds the command name in
  // parentheses, cut by the kernel to 15 characters, followed by the state and the parent's pid.
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // The last ')' ends the name, since a name may itself hold parentheses; the fields are read
    // from there.
    auto close = line.rfind(')');
    if (close == std::string::npos || line.find("(WebKitWebProces") == std::string::npos) continue;
    char state = 0;
    int parent = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) != 2) continue;
    // Only living children of this process count. A killed process lingers as a zombie (state Z)
    // until it is reaped, and must not be taken for a running web process.
    if (parent == ::getpid() && state != 'Z') out.insert(std::stoi(name));
  }
  return out;
}

// A crashed web engine must not leave a blank window: the pages are loaded
// again (and their owner hands them their state); a second crash within a
// minute goes to the owner, which shows a message instead of looping.
TEST_F(Pages, ACrashedWebEngineLoadsThePagesAgainAndASecondCrashIsReported) {
  // others holds the web processes already running, those of the suite's shared view, so the one
  // this new view starts can be told apart. Each crash kills the only new process and adds it to
  // others, so the next crash finds the process started by the reload.
  std::set<pid_t> others = WebProcesses();
  int loads = 0, repeated = 0;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // A PageView of its own, so it has its own web context and web process. Its crash handler only
  // counts and leaves the decision to the test.
  auto view = std::make_unique<PageView>([](const PageBridge::Request&) {}, [&] { ++loads; }, [&] { ++repeated; });
  gtk_container_add(GTK_CONTAINER(window), view->Widget());
  gtk_widget_show_all(window);
  view->Load();
  // The first load counts 1; a reload after a crash makes it 2.
  ASSERT_TRUE(TestSession::SpinUntil([&] { return loads == 1; }));
  auto crash = [&] {
    std::set<pid_t> mine;
    TestSession::SpinUntil([&] {
      mine.clear();
      for (pid_t pid : WebProcesses()) {
        if (!others.count(pid)) mine.insert(pid);
      }
      return !mine.empty();
    });
    // Exactly one new process is expected; with more, the pid to kill would be ambiguous.
    ASSERT_EQ(mine.size(), 1u);
    ::kill(*mine.begin(), SIGKILL);
    others.insert(*mine.begin());
  };
  crash();
  // The first crash has no earlier one, so the view logs it and loads kMainPage again. The longer
  // timeout allows for a new web process starting.
  ASSERT_TRUE(TestSession::SpinUntil([&] { return loads == 2; }, 20000)) << "the pages were not loaded again";
  EXPECT_TRUE(view->IsLoaded());
  bool done = false;
  std::string title;
  view->Evaluate("document.title", [&](bool, const std::string& result) { title = result; done = true; });
  TestSession::SpinUntil([&] { return done; });
  // The reloaded main document's title is main, so the reload reached the page set and not a blank
  // page.
  EXPECT_EQ(title, "main");
  EXPECT_EQ(repeated, 0);

  // This second crash comes well within kCrashWindowUs (60 s) of the first, so it goes to the
  // handler and no load follows.
  crash();
  ASSERT_TRUE(TestSession::SpinUntil([&] { return repeated == 1; }, 20000));
  Settle(500);
  // Settle gives any reload time to finish. loads stays 2, and IsLoaded stays false because the
  // termination cleared it.
  EXPECT_EQ(loads, 2);  // not loaded again on its own
  EXPECT_FALSE(view->IsLoaded());
  // The view goes before its window, as in TearDownTestSuite.
  view.reset();
  gtk_widget_destroy(window);
}

}  // namespace
}  // namespace veltrix::kelvo::client::posix

#include "client/testing/LsanSuppressions.h"
// LeakSanitizer reads this function's result as its suppression list when it starts, so leaks
// matching the entries of KELVO_LSAN_SUPPRESSIONS are not reported.
extern "C" const char* __lsan_default_suppressions() { return KELVO_LSAN_SUPPRESSIONS; }
