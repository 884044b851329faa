#include "docguard/AutoSave.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "docguard/SaveFolder.h"
#include "docguard/Text.h"
#include "docguard/posix/Syscall.h"

namespace veltrix::docguard {
namespace {

// Word processors that save on a plain close of their only window but not on
// an end-of-session request: such a process gets the close instead.
constexpr const char* kSingleWindowWordProcessors[] = {"abiword", "soffice"};

// The number of 100 ms waits for a prompt's file-name field to show, and
// for its accept button to take the typed name (a file chooser checks the
// name before it lets it be saved).
constexpr int kEditFieldWaits = 50;
constexpr int kAcceptWaits = 50;

// Editors mark a changed document with a star before or after its name.
bool TitleShowsModified(const std::string& title) {
  return (!title.empty() && (title.front() == '*' || title.back() == '*')) ||
         title.find("[modified]") != std::string::npos || title.find("(modified)") != std::string::npos;
}

// The saved file: `file` itself or `file` with an extension the editor
// added, non-empty. Empty when there is none.
std::string SavedAs(const std::string& file) {
  std::size_t slash = file.rfind('/');
  std::string folder = file.substr(0, slash), name = file.substr(slash + 1);
  std::vector<std::string> candidates{name};
  for (const std::string& entry : posix::sys::ListDirectory(folder).value) {
    if (entry.size() > name.size() + 1 && entry.compare(0, name.size() + 1, name + ".") == 0) {
      candidates.push_back(entry);
    }
  }
  for (const std::string& c : candidates) {
    auto st = posix::sys::StatPath(folder + "/" + c);
    if (st.ok() && S_ISREG(st.value.st_mode) && st.value.st_size > 0) return folder + "/" + c;
  }
  return {};
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

}  // namespace

AutoSave::AutoSave(Desktop& desktop, Clock& clock, Logger& log, Options options)
    : desktop_(desktop), clock_(clock), log_(log), options_(std::move(options)) {}

std::string AutoSave::Name(WindowId window, const std::string& title) const {
  return "[" + OneLine(title) + "]" + Format("(0x%lx)", static_cast<unsigned long>(window));
}

int AutoSave::Run() {
  if (auto code = Start()) {
    log_.Write(1, "stop save file procedure");
    return Finish(*code);
  }
  std::uint64_t next_prompt = clock_.NowMs() + kPromptPeriodMs;
  std::uint64_t next_watchdog = clock_.NowMs() + kWatchdogPeriodMs;
  while (!exit_code_) {
    RunQueuedSteps();
    if (exit_code_) break;
    clock_.WaitUntil(std::min(next_prompt, next_watchdog));
    std::uint64_t now = clock_.NowMs();
    if (now >= next_prompt) {
      OnPromptTimer();
      next_prompt = std::max(next_prompt + kPromptPeriodMs, now + 1);
    }
    if (!exit_code_ && now >= next_watchdog) {
      OnWatchdog();
      next_watchdog += kWatchdogPeriodMs;
    }
  }
  log_.Write(1, "stop save file procedure");
  return Finish(*exit_code_);
}

int AutoSave::Finish(int code) {
  if (code != 0 || unreachable_.empty()) return code;
  log_.Write(1, Format("not everything was closed: %zu application(s) could not be reached", unreachable_.size()));
  return kNotEverythingReached;
}

std::vector<WindowId> AutoSave::ListWindows() {
  log_.Write(3, "start enumerate top-level window");
  std::vector<TopLevelWindow> kept;
  for (const TopLevelWindow& w : desktop_.ListTopLevelWindows()) {
    if (w.has_owner) {
      log_.Write(3, "skip NOT null Owner window " + Name(w.window, w.title));
    } else if (!w.visible) {
      log_.Write(3, "skip NOT visible window " + Name(w.window, w.title));
    } else if (!w.normal) {
      log_.Write(3, "skip TOOL window " + Name(w.window, w.title));
    } else if (!w.takes_close) {
      log_.Write(1, Name(w.window, w.title) + " takes no close request; left alone");
    } else {
      kept.push_back(w);
    }
  }
  log_.Write(3, "listing top-level window:");
  for (const auto& w : kept) log_.Write(3, Name(w.window, w.title));
  log_.Write(3, "---");

  log_.Write(3, "remove reserved and exception window");
  std::vector<WindowId> listed;
  for (const auto& w : kept) {
    bool exception = std::any_of(options_.exceptions.begin(), options_.exceptions.end(),
                                 [&](const std::string& e) { return StartsWithIgnoringCase(w.title, e); });
    if (exception) {
      log_.Write(3, Name(w.window, w.title) + " is exception");
      continue;
    }
    WindowRecord record;
    record.window = w.window;
    record.process_id = w.process_id;
    record.title = w.title;
    windows_[w.window] = record;
    listed.push_back(w.window);
  }
  log_.Write(1, "listing top-level window(removed exception and reserved):");
  for (WindowId id : listed) log_.Write(1, Name(id, windows_[id].title));
  log_.Write(1, "---");
  return listed;
}

std::optional<int> AutoSave::Start() {
  log_.Write(1, "start save file procedure");
  order_ = ListWindows();
  // Neither their windows nor their prompts can be reached: their work
  // stays unsaved, and the run must not report success.
  unreachable_ = desktop_.Unreachable();
  for (const std::string& application : unreachable_) {
    log_.Write(1, OneLine(application) + " is neither on the accessibility bus nor an X11 client: not asked to close");
  }
  if (order_.empty()) return 0;
  for (WindowId id : order_) {
    WindowRecord& r = windows_[id];
    if (r.process_id == 0) continue;
    for (WindowId other : order_) {
      if (other != id && windows_[other].process_id == r.process_id) r.shared_process = true;
    }
  }
  unanswered_ = static_cast<int>(order_.size());

  auto entries = posix::sys::ListDirectory(options_.save_directory);
  next_file_index_ = FirstFileIndex(entries.value, options_.base_name);
  log_.Write(1, Format("first saved file index is : %d", next_file_index_));

  for (WindowId id : order_) desktop_.Minimise(id);
  for (WindowId id : order_) {
    WindowRecord& r = windows_[id];
    if (desktop_.LastActivePopup(id)) continue;  // left to the prompt step
    if (desktop_.IsMinimised(id)) desktop_.Restore(id);
    desktop_.BringToForeground(id);
    if (desktop_.LastActivePopup(id)) continue;
    if (IsSingleWindowWordProcessor(r)) {
      CloseInstead(r);
    } else {
      SendQuery(r, "");
    }
    desktop_.Minimise(id);
  }
  return std::nullopt;
}

bool AutoSave::IsSingleWindowWordProcessor(const WindowRecord& record) {
  if (record.process_id == 0 || record.shared_process) return false;
  std::string exe = desktop_.ExecutableName(record.process_id);
  return std::any_of(std::begin(kSingleWindowWordProcessors), std::end(kSingleWindowWordProcessors),
                     [&](const char* name) { return StartsWithIgnoringCase(exe, name); });
}

void AutoSave::SendQuery(WindowRecord& record, const char* why) {
  log_.Write(1, "Post WM_QUERYENDSESSION to " + Name(record.window, record.title) + why);
  record.state |= kQuerySent;
  // Idle queries are spaced from the last query of any kind: a second close
  // request while the application is still raising its prompt could raise
  // a second one.
  record.idle_stamp = clock_.NowMs();
  if (!desktop_.RequestClose(record.window)) {
    log_.Write(1, Name(record.window, record.title) + " takes no close request; left alone");
  }
}

void AutoSave::CloseInstead(WindowRecord& record) {
  log_.Write(1, "Post WM_CLOSE to " + Name(record.window, record.title));
  record.state |= kClosedInstead;
  if (!desktop_.RequestClose(record.window)) {
    log_.Write(1, Name(record.window, record.title) + " takes no close request; left alone");
  }
}

// A window that goes away after being asked has agreed to end.
void AutoSave::AnswerYes(WindowRecord& record) {
  log_.Write(1, Name(record.window, record.title) + " return from WM_QUERYENDSESSION with result 0x1");
  record.state |= kAnsweredYes;
  if (--unanswered_ == 0) Quit(0);
}

void AutoSave::Quit(int code) {
  if (!exit_code_) exit_code_ = code;
}

void AutoSave::OnPromptTimer() {
  std::uint64_t now = clock_.NowMs();
  for (WindowId id : order_) {
    WindowRecord& r = windows_[id];
    if (!(r.state & kGone) && !desktop_.Exists(id)) {
      CheckPendingSave(r, true);
      if ((r.state & (kQuerySent | kClosedInstead)) && !(r.state & kAnsweredYes)) AnswerYes(r);
      r.state |= kGone;
    }
    if (r.state & kGone) continue;
    if (!r.pending_file.empty()) CheckPendingSave(r, false);
    if ((r.state & kAnsweredYes) && !(r.state & kClosedInstead)) continue;

    std::optional<WindowId> popup = desktop_.LastActivePopup(id);
    if (!popup) {
      if (desktop_.IsMinimised(id)) desktop_.Restore(id);
      desktop_.BringToForeground(id);
      popup = desktop_.LastActivePopup(id);
    }
    if (popup) {
      steps_.push_back(Step{false, id, *popup});
    } else {
      r.current_prompt.reset();
      r.state &= ~kPromptStuck;
      if (now - r.idle_stamp >= kIdleSpacingMs) {
        r.idle_stamp = now;
        desktop_.Minimise(id);
        steps_.push_back(Step{true, id, 0});
      }
    }
  }
}

void AutoSave::RunQueuedSteps() {
  while (!steps_.empty() && !exit_code_) {
    Step step = steps_.front();
    steps_.pop_front();
    if (step.idle) {
      IdleStep(step.window);
    } else {
      PromptStep(step.window, step.popup);
    }
  }
}

void AutoSave::IdleStep(WindowId window) {
  auto it = windows_.find(window);
  if (it == windows_.end()) {
    log_.Write(4, Format("BUG: 0x%lx is not in list", static_cast<unsigned long>(window)));
    return;
  }
  WindowRecord& r = it->second;
  if (r.state & kAnsweredYes) return;
  if ((r.state & kQuerySent) && r.shared_process) return;
  SendQuery(r, " after a idle time(no popup active)");
}

void AutoSave::CheckPendingSave(WindowRecord& r, bool gone) {
  if (r.pending_file.empty()) return;
  std::string saved = SavedAs(r.pending_file);
  if (!saved.empty() && (gone || !TitleShowsModified(desktop_.Title(r.window)))) {
    log_.Write(1, "saved " + Name(r.window, r.title) + " as " + saved);
    if (options_.record_enabled) {
      posix::sys::AppendToFile(options_.record_file, OneLine(r.title) + "\t" + saved + "\n");
    }
    r.pending_file.clear();
  } else if (gone) {
    log_.Write(1, Name(r.window, r.title) + " went away without saving " + r.pending_file);
    r.pending_file.clear();
  }
}

void AutoSave::TypeName(WindowRecord& r, WindowId popup) {
  std::string file = SavedFileName(options_.save_directory, options_.base_name, next_file_index_);
  ++next_file_index_;
  const std::string prompt = Name(popup, desktop_.Title(popup));
  if (!desktop_.SetEditText(popup, file)) {
    log_.Write(1, "can not type " + file + " into " + prompt);
    return;
  }
  // The accept button may stay insensitive until the prompt has checked
  // the name: pressing Enter before would do nothing.
  for (int i = 0;; ++i) {
    PromptButtons b = desktop_.Buttons(popup);
    if (!b.accessible) {
      bool pressed = desktop_.PressKey(popup, Key::kReturn);
      log_.Write(1, "type " + file + " into " + prompt + (pressed ? ": Enter pressed" : ": Enter not pressed (no input focus)"));
      if (pressed) r.pending_file = file;
      return;
    }
    std::optional<std::size_t> keep = options_.words.KeepButton(b.buttons);
    if (keep && b.buttons[*keep].sensitive) {
      bool pressed = desktop_.PressButton(popup, *keep);
      log_.Write(1, "type " + file + " into " + prompt + (pressed ? ": pressed [" : ": could not press [") +
                        OneLine(b.buttons[*keep].label) + "]");
      if (pressed) r.pending_file = file;
      return;
    }
    if (i >= kAcceptWaits || !desktop_.Exists(popup)) {
      log_.Write(1, "type " + file + " into " + prompt +
                        (keep ? ": its [" + OneLine(b.buttons[*keep].label) + "] button stayed insensitive"
                              : ": no button that saves"));
      return;
    }
    clock_.WaitUntil(clock_.NowMs() + kPromptPeriodMs);
  }
}

void AutoSave::KeepWork(WindowId popup) {
  const std::string prompt = Name(popup, desktop_.Title(popup));
  PromptButtons b = desktop_.Buttons(popup);
  if (!b.accessible) {
    // The default button of a save prompt saves; Enter is what a user
    // would press.
    bool pressed = desktop_.PressKey(popup, Key::kReturn);
    log_.Write(1, (pressed ? "pressed Enter on " : "can not press Enter (no input focus) on ") + prompt);
    return;
  }
  std::optional<std::size_t> keep = options_.words.KeepButton(b.buttons);
  if (!keep) {
    log_.Write(1, "no button that keeps the work on " + prompt);
    return;
  }
  const std::string label = OneLine(b.buttons[*keep].label);
  if (!b.buttons[*keep].sensitive) {
    log_.Write(3, "[" + label + "] is not yet sensitive on " + prompt);
    return;
  }
  bool pressed = desktop_.PressButton(popup, *keep);
  log_.Write(1, (pressed ? "pressed [" : "could not press [") + label + "] on " + prompt);
}

void AutoSave::PromptStep(WindowId window, WindowId popup) {
  auto it = windows_.find(window);
  if (it == windows_.end()) {
    log_.Write(4, Format("BUG: 0x%lx is not in list", static_cast<unsigned long>(window)));
    return;
  }
  WindowRecord& r = it->second;
  if (!desktop_.Exists(popup)) {
    log_.Write(1, "popup is NO longer exist");
    return;
  }
  if (r.current_prompt != popup) {
    r.current_prompt = popup;
    r.prompt_step = 0;
    EditFieldSearch found = desktop_.FindEditField(popup);
    for (int i = 0; found == EditFieldSearch::kNotYetVisible && i < kEditFieldWaits; ++i) {
      clock_.WaitUntil(clock_.NowMs() + kPromptPeriodMs);
      found = desktop_.FindEditField(popup);
    }
    r.edit_field = found == EditFieldSearch::kFound;
    log_.Write(3, Name(popup, desktop_.Title(popup)) + (r.edit_field ? " has an edit field" : " has no edit field"));
  }

  if (!(r.state & (kQuerySent | kClosedInstead))) {
    // The prompt was up before anything was asked of the window: it is not
    // one of ours to answer.
    desktop_.RequestClose(popup);
  } else if (r.edit_field) {
    switch (r.prompt_step) {
      case 0:
        if (!r.pending_file.empty()) {
          log_.Write(1, Name(r.window, r.title) + " did not save " + r.pending_file + "; asked for a name again");
          r.pending_file.clear();
        }
        TypeName(r, popup);
        break;
      case 1: case 2: case 3: case 4:
        break;
      case 5:
        desktop_.RequestClose(popup);
        break;
      default:
        r.state |= kPromptStuck;
        log_.Write(1, "WARNING: can't close the popup-wnd");
        break;
    }
  } else {
    switch (r.prompt_step) {
      // The prompt may still be getting ready: asked again every 200 ms.
      case 0: case 2: case 4: case 6:
        KeepWork(popup);
        break;
      case 1: case 3: case 5: case 7: case 8:
        break;
      case 9:
        desktop_.RequestClose(popup);
        break;
      default:
        r.state |= kPromptStuck;
        log_.Write(1, "WARNING: Can't close the popup-wnd");
        break;
    }
  }
  ++r.prompt_step;
  r.idle_stamp = clock_.NowMs();
  desktop_.Minimise(window);
}

void AutoSave::OnWatchdog() {
  const int t = watchdog_tick_++;
  if (t % 5 == 0) {
    log_.Write(1, "watchdog: check dead window");
    bool all_gone = std::all_of(order_.begin(), order_.end(), [&](WindowId id) { return windows_[id].state & kGone; });
    if (all_gone) Quit(-1);
  }
  if (t % 10 == 0 && t <= 30) {
    log_.Write(1, "watchdog: check popup-wnd hang");
    for (WindowId id : order_) {
      WindowRecord& r = windows_[id];
      if ((r.state & kPromptStuck) && !(r.state & (kAnsweredYes | kGone))) desktop_.RequestClose(id);
    }
  }
  if (t == 15) {
    log_.Write(1, "watchdog: check window whcih never post QES");
    for (WindowId id : order_) {
      WindowRecord& r = windows_[id];
      if (!(r.state & (kQuerySent | kGone))) SendQuery(r, "");
    }
  }
  if (t == 20) {
    log_.Write(1, "watchdog: check window which QES result is FALSE");
    for (WindowId id : order_) {
      WindowRecord& r = windows_[id];
      if ((r.state & kAnsweredNo) && !(r.state & (kAnsweredYes | kGone))) SendQuery(r, "");
    }
  }
  if (t > 30 && t % 5 == 0) {
    // The nearest thing to ending an X11 application's loop from outside is
    // asking its window to close once more.
    log_.Write(1, "watchdog: post WM_QUIT for windows which QES result false");
    for (WindowId id : order_) {
      WindowRecord& r = windows_[id];
      if (!(r.state & (kAnsweredYes | kGone))) desktop_.RequestClose(id);
    }
  }
  if (t == 60) {
    log_.Write(1, "watchdog: terminate process which QES result false");
    std::vector<WindowId> stubborn;
    for (WindowId id : order_) {
      WindowRecord& r = windows_[id];
      if (!(r.state & (kAnsweredYes | kGone))) stubborn.push_back(id);
      if (!r.pending_file.empty()) {
        log_.Write(1, Name(r.window, r.title) + " did not save " + r.pending_file);
        r.pending_file.clear();
      }
    }
    for (const std::string& ended : desktop_.EndOwners(stubborn)) log_.Write(1, "watchdog: ended " + ended);
    log_.Write(1, "watchdog: force quit this program");
    Quit(-1);
  }
}

}  // namespace veltrix::docguard
