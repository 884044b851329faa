#pragma once

#include <map>
#include <string>
#include <vector>

#include "docguard/Clock.h"
#include "docguard/Desktop.h"

namespace veltrix::docguard {

// A clock that moves only when waited on. Test thread only.
class FakeClock : public Clock {
 public:
  std::uint64_t NowMs() override { return now_; }
  void WaitUntil(std::uint64_t ms) override {
    if (ms > now_) now_ = ms;
  }

 private:
  std::uint64_t now_ = 1000;
};

// A scripted desktop: windows that answer a close request by vanishing, by
// raising a prompt or not at all, and prompts that give way to chosen
// actions. Every call that acts is written to `actions` with the time.
// Test thread only.
class FakeDesktop : public Desktop {
 public:
  enum class OnClose { kVanish, kPrompt, kIgnore };
  // What makes the prompt go away as a GTK prompt would: its keep button
  // (Save, Yes ...) once sensitive, Enter (its default button, when that is
  // sensitive), a close request, or nothing at all.
  enum class Answer { kNothing, kButton, kReturn, kClose };

  struct Prompt {
    WindowId id = 0;
    std::string title = "Save?";
    bool edit_field = false;
    int finds_before_visible = 0;  // FindEditField answers "not yet visible" this often
    bool accessible = true;        // its buttons are on the accessibility bus
    // Labels, first to last; the last is the default. `keep` is the one that
    // saves; every other one dismisses the prompt without saving.
    std::vector<std::string> buttons{"Cancel", "Save"};
    std::string keep = "Save";
    // With a name field, the keep button is insensitive until a name is set
    // and this long after.
    std::uint64_t accept_delay_ms = 0;
    Answer answered_by = Answer::kNothing;
    bool owner_vanishes = true;  // a save ends the owner
    bool writes_file = true;     // a save writes the document into the named file
    OnClose after_save = OnClose::kVanish;  // the owner's answer to close requests after a save
  };

  struct Window {
    TopLevelWindow top;
    std::string executable = "editor";
    OnClose on_close = OnClose::kVanish;
    Prompt prompt;                // raised on a close request when on_close is kPrompt
    bool prompt_up_at_start = false;
    bool exists = true;
    bool minimised = false;
    bool prompt_shown = false;
    std::string edit_text;
    std::uint64_t edit_time = 0;
    std::string document = "typed words";
  };

  explicit FakeDesktop(Clock& clock) : clock_(clock) {}

  Window& Add(WindowId id, const std::string& title, pid_t pid);
  void SetTitle(WindowId id, const std::string& title);

  std::vector<TopLevelWindow> ListTopLevelWindows() override;
  bool Exists(WindowId window) override;
  std::string Title(WindowId window) override;
  std::optional<WindowId> LastActivePopup(WindowId window) override;
  bool IsMinimised(WindowId window) override;
  void Minimise(WindowId window) override;
  void Restore(WindowId window) override;
  void BringToForeground(WindowId window) override;
  bool RequestClose(WindowId window) override;
  std::string ExecutableName(pid_t process) override;
  EditFieldSearch FindEditField(WindowId popup) override;
  bool SetEditText(WindowId popup, const std::string& text) override;
  PromptButtons Buttons(WindowId popup) override;
  bool PressButton(WindowId popup, std::size_t index) override;
  bool PressKey(WindowId popup, Key key) override;
  std::vector<std::string> EndOwners(const std::vector<WindowId>& windows) override;
  std::vector<std::string> Unreachable() override { return unreachable; }

  // Applications the desktop cannot ask (Unreachable answers them).
  std::vector<std::string> unreachable;

  struct Action {
    std::uint64_t time;
    std::string what;  // "close", "key Return", "text <t>", "press <label>", "end <pid>"
    WindowId target;
  };
  std::vector<Action> actions;
  // Actions on `target` only, as "time what" strings relative to `since`.
  std::vector<std::string> ActionsOn(WindowId target, std::uint64_t since = 0) const;
  // Every call that touched the window, acting or looking.
  std::map<WindowId, int> touched;
  std::vector<std::string> saved_files;

 private:
  Window* FindOwnerOfPrompt(WindowId popup);
  void Answered(Window& owner);
  bool KeepSensitive(const Window& owner) const;
  // The keep button's effect: saves (a name prompt writes its file) and
  // ends the owner.
  void Keep(Window& owner);
  void Record(const std::string& what, WindowId target);

  Clock& clock_;
  std::vector<Window> windows_;
};

}  // namespace veltrix::docguard
