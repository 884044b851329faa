#include "docguard/FakeDesktop.h"

namespace veltrix::docguard {

FakeDesktop::Window& FakeDesktop::Add(WindowId id, const std::string& title, pid_t pid) {
  Window w;
  w.top.window = id;
  w.top.title = title;
  w.top.process_id = pid;
  w.top.visible = true;
  w.top.normal = true;
  w.prompt.id = id + 1;
  windows_.push_back(w);
  return windows_.back();
}

void FakeDesktop::Record(const std::string& what, WindowId target) {
  actions.push_back(Action{clock_.NowMs(), what, target});
}

std::vector<std::string> FakeDesktop::ActionsOn(WindowId target, std::uint64_t since) const {
  std::vector<std::string> out;
  for (const auto& a : actions) {
    if (a.target == target) out.push_back(std::to_string(a.time - since) + " " + a.what);
  }
  return out;
}

std::vector<TopLevelWindow> FakeDesktop::ListTopLevelWindows() {
  std::vector<TopLevelWindow> out;
  for (auto& w : windows_) {
    if (w.exists) out.push_back(w.top);
    if (w.prompt_up_at_start) w.prompt_shown = true;
  }
  return out;
}

bool FakeDesktop::Exists(WindowId window) {
  ++touched[window];
  for (auto& w : windows_) {
    if (w.top.window == window) return w.exists;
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
  Record("close", window);
  if (Window* owner = FindOwnerOfPrompt(window)) {
    if (owner->prompt.answered_by == Answer::kClose) Answered(*owner);
    return true;
  }
  for (auto& w : windows_) {
    if (w.top.window != window || !w.exists) continue;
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
  return true;
}

std::optional<std::string> FakeDesktop::FirstButtonLabel(WindowId popup) {
  if (FindOwnerOfPrompt(popup) == nullptr) return std::nullopt;
  return FindOwnerOfPrompt(popup)->prompt.first_button;
}

bool FakeDesktop::ClickFirstButton(WindowId popup) {
  Record("click", popup);
  Window* owner = FindOwnerOfPrompt(popup);
  if (owner == nullptr) return false;
  if (owner->prompt.answered_by == Answer::kClick) Answered(*owner);
  return true;
}

bool FakeDesktop::PressKey(WindowId popup, Key key) {
  const char* name = key == Key::kY ? "Y" : key == Key::kS ? "S" : "Return";
  Record(std::string("key ") + name, popup);
  Window* owner = FindOwnerOfPrompt(popup);
  if (owner == nullptr) return false;
  Answer a = owner->prompt.answered_by;
  if ((a == Answer::kKeyY && key == Key::kY) || (a == Answer::kKeyS && key == Key::kS) ||
      (a == Answer::kReturn && key == Key::kReturn)) {
    Answered(*owner);
  } else if (a == Answer::kReturnAfterText && key == Key::kReturn && !owner->edit_text.empty()) {
    saved_files.push_back(owner->edit_text);
    Answered(*owner);
  }
  return true;
}

std::vector<pid_t> FakeDesktop::TerminateProcesses(const std::vector<pid_t>& processes) {
  for (pid_t p : processes) {
    actions.push_back(Action{clock_.NowMs(), "terminate " + std::to_string(p), 0});
    for (auto& w : windows_) {
      if (w.top.process_id == p) w.exists = false;
    }
  }
  return processes;
}

}  // namespace veltrix::docguard
