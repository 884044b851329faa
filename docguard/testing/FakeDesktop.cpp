/*
 * Simulates a desktop in memory for docguard tests. Windows made by Add live in windows_, and each
 * carries one prompt whose id is the owner's id plus one. The Desktop calls find a window by its
 * top-level id or by its prompt id, count the windows they look at or act on in touched, and log
 * the calls that act to actions, timed by the injected clock. A prompt shows after RequestClose on
 * a kPrompt window, or at the first listing when prompt_up_at_start is set. It goes away through a
 * button, Return, a close request or the end of its owner.
 */
#include "docguard/testing/FakeDesktop.h"

#include "docguard/posix/Syscall.h"

namespace veltrix::docguard {

// The reference points into windows_, so it stays valid only until the next Add, whose push_back
// may reallocate; set the window's fields before adding another.
FakeDesktop::Window& FakeDesktop::Add(WindowId id, const std::string& title, pid_t pid) {
  Window w;
  w.top.window = id;
  w.top.title = title;
  w.top.process_id = pid;
  w.top.visible = true;
  w.top.normal = true;
  // Window 10 gets prompt 11; lookups test the top-level id before the prompt id in windows_
  // order, so an id used both ways resolves to the first match.
  w.prompt.id = id + 1;
  windows_.push_back(w);
  return windows_.back();
}

void FakeDesktop::SetTitle(WindowId id, const std::string& title) {
  for (auto& w : windows_) {
    if (w.top.window == id) w.top.title = title;
  }
}

void FakeDesktop::Record(const std::string& what, WindowId target) {
  actions.push_back(Action{clock_.NowMs(), what, target});
}

std::vector<std::string> FakeDesktop::ActionsOn(WindowId target, std::uint64_t since) const {
  std::vector<std::string> out;
  for (const auto& a : actions) {
    // Times are relative to since: an action at 1500 with since 1000 reads "500 close".
    if (a.target == target) out.push_back(std::to_string(a.time - since) + " " + a.what);
  }
  return out;
}

std::vector<TopLevelWindow> FakeDesktop::ListTopLevelWindows() {
  std::vector<TopLevelWindow> out;
  for (auto& w : windows_) {
    if (w.exists) out.push_back(w.top);
    // A prompt marked up at start becomes visible at the first listing, even for a window that has
    // gone.
    if (w.prompt_up_at_start) w.prompt_shown = true;
  }
  return out;
}

bool FakeDesktop::Exists(WindowId window) {
  ++touched[window];
  for (auto& w : windows_) {
    if (w.top.window == window) return w.exists;
    // A prompt counts as existing only while it is shown and its owner exists.
    if (w.prompt.id == window) return w.exists && w.prompt_shown;
  }
  return false;
}

std::string FakeDesktop::Title(WindowId window) {
  for (auto& w : windows_) {
    if (w.top.window == window) return w.top.title;
    if (w.prompt.id == window) return w.prompt.title;
  }
  return {};
}

std::optional<WindowId> FakeDesktop::LastActivePopup(WindowId window) {
  ++touched[window];
  for (auto& w : windows_) {
    if (w.top.window == window && w.exists && w.prompt_shown) return w.prompt.id;
  }
  return std::nullopt;
}

bool FakeDesktop::IsMinimised(WindowId window) {
  ++touched[window];
  for (auto& w : windows_) {
    if (w.top.window == window) return w.minimised;
  }
  return false;
}

void FakeDesktop::Minimise(WindowId window) {
  ++touched[window];
  for (auto& w : windows_) {
    if (w.top.window == window) w.minimised = true;
  }
}

void FakeDesktop::Restore(WindowId window) {
  ++touched[window];
  for (auto& w : windows_) {
    if (w.top.window == window) w.minimised = false;
  }
}

void FakeDesktop::BringToForeground(WindowId window) { ++touched[window]; }

FakeDesktop::Window* FakeDesktop::FindOwnerOfPrompt(WindowId popup) {
  for (auto& w : windows_) {
    if (w.prompt.id == popup && w.exists && w.prompt_shown) return &w;
  }
  return nullptr;
}

void FakeDesktop::Answered(Window& owner) {
  owner.prompt_shown = false;
  if (owner.prompt.owner_vanishes) owner.exists = false;
}

bool FakeDesktop::RequestClose(WindowId window) {
  ++touched[window];
  // The close is logged before any check, so refused or unknown targets still appear in actions.
  Record("close", window);
  if (Window* owner = FindOwnerOfPrompt(window)) {
    // A shown prompt ends on a close only when the script says kClose; otherwise it stays up, yet
    // the request still reports success.
    if (owner->prompt.answered_by == Answer::kClose) Answered(*owner);
    return true;
  }
  for (auto& w : windows_) {
    if (w.top.window != window || !w.exists) continue;
    // A window with takes_close false refuses; a kIgnore window accepts but nothing changes.
    if (!w.top.takes_close) return false;
    if (w.on_close == OnClose::kVanish) w.exists = false;
    if (w.on_close == OnClose::kPrompt) w.prompt_shown = true;
    return true;
  }
  return false;
}

std::string FakeDesktop::ExecutableName(pid_t process) {
  for (auto& w : windows_) {
    if (w.top.process_id == process) return w.executable;
  }
  return {};
}

EditFieldSearch FakeDesktop::FindEditField(WindowId popup) {
  Window* owner = FindOwnerOfPrompt(popup);
  if (owner == nullptr || !owner->prompt.edit_field) return EditFieldSearch::kNone;
  // With finds_before_visible 2, the first two searches answer kNotYetVisible and the third
  // kFound.
  if (owner->prompt.finds_before_visible > 0) {
    --owner->prompt.finds_before_visible;
    return EditFieldSearch::kNotYetVisible;
  }
  return EditFieldSearch::kFound;
}

bool FakeDesktop::SetEditText(WindowId popup, const std::string& text) {
  Record("text " + text, popup);
  Window* owner = FindOwnerOfPrompt(popup);
  if (owner == nullptr || !owner->prompt.edit_field) return false;
  owner->edit_text = text;
  // This time starts the accept delay that KeepSensitive measures.
  owner->edit_time = clock_.NowMs();
  return true;
}

bool FakeDesktop::KeepSensitive(const Window& owner) const {
  if (!owner.prompt.edit_field) return true;
  // With a name set at 1000 and accept_delay_ms 300, the keep button turns sensitive at 1300; an
  // empty name keeps it insensitive.
  return !owner.edit_text.empty() && clock_.NowMs() >= owner.edit_time + owner.prompt.accept_delay_ms;
}

void FakeDesktop::Keep(Window& owner) {
  if (owner.prompt.edit_field) {
    saved_files.push_back(owner.edit_text);
    if (owner.prompt.writes_file) posix::sys::AppendToFile(owner.edit_text, owner.document);
  }
  owner.prompt_shown = false;
  // Later close requests follow after_save, which matters when owner_vanishes is false and the
  // owner stays.
  owner.on_close = owner.prompt.after_save;
  if (owner.prompt.owner_vanishes) owner.exists = false;
}

PromptButtons FakeDesktop::Buttons(WindowId popup) {
  PromptButtons out;
  Window* owner = FindOwnerOfPrompt(popup);
  if (owner == nullptr || !owner->prompt.accessible) return out;
  out.accessible = true;
  for (std::size_t i = 0; i < owner->prompt.buttons.size(); ++i) {
    PromptButton b;
    b.label = owner->prompt.buttons[i];
    // The last label is the default, the one Enter presses; labels other than keep are always
    // sensitive.
    b.is_default = i + 1 == owner->prompt.buttons.size();
    b.sensitive = b.label != owner->prompt.keep || KeepSensitive(*owner);
    out.buttons.push_back(b);
  }
  return out;
}

bool FakeDesktop::PressButton(WindowId popup, std::size_t index) {
  Window* owner = FindOwnerOfPrompt(popup);
  if (owner == nullptr || !owner->prompt.accessible || index >= owner->prompt.buttons.size()) return false;
  const std::string label = owner->prompt.buttons[index];
  Record("press " + label, popup);
  if (label != owner->prompt.keep) {
    owner->prompt_shown = false;  // dismissed: nothing saved, the owner stays
    return true;
  }
  if (!KeepSensitive(*owner)) return false;  // GTK ignores an insensitive button
  // With answered_by kNothing or kClose, an enabled keep button returns true but leaves the prompt
  // up.
  if (owner->prompt.answered_by == Answer::kButton || owner->prompt.answered_by == Answer::kReturn) Keep(*owner);
  return true;
}

bool FakeDesktop::PressKey(WindowId popup, Key) {
  Record("key Return", popup);
  Window* owner = FindOwnerOfPrompt(popup);
  if (owner == nullptr) return false;
  // Enter activates the default button, and only when it is sensitive.
  bool default_keeps = !owner->prompt.buttons.empty() && owner->prompt.buttons.back() == owner->prompt.keep;
  // The Key argument is ignored and each call is logged as Return; it returns true whenever the
  // prompt is shown, whether or not anything was saved.
  if (owner->prompt.answered_by == Answer::kReturn && default_keeps && KeepSensitive(*owner)) Keep(*owner);
  return true;
}

std::vector<std::string> FakeDesktop::EndOwners(const std::vector<WindowId>& windows) {
  std::vector<std::string> out;
  for (WindowId id : windows) {
    for (auto& w : windows_) {
      if (w.top.window != id) continue;
      std::string what = "process " + std::to_string(w.top.process_id);
      // Logged with target 0, so ActionsOn(0) lists these.
      actions.push_back(Action{clock_.NowMs(), "end " + std::to_string(w.top.process_id), 0});
      for (auto& other : windows_) {
        // Every window of the process goes, not only the one named; an id listed twice reports the
        // process twice.
        if (other.top.process_id == w.top.process_id) other.exists = false;
      }
      out.push_back(what);
    }
  }
  return out;
}

}  // namespace veltrix::docguard
