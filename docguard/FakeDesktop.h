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
  enum class Answer { kNothing, kKeyY, kKeyS, kReturn, kClick, kClose, kReturnAfterText };

  struct Prompt {
    WindowId id = 0;
    std::string title = "Save?";
    bool edit_field = false;
    int finds_before_visible = 0;  // FindEditField answers "not yet visible" this often
    std::string first_button = "Yes";
    Answer answered_by = Answer::kNothing;
    bool owner_vanishes = true;  // answering the prompt saves and ends the owner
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
  };

  explicit FakeDesktop(Clock& clock) : clock_(clock) {}

  Window& Add(WindowId id, const std::string& title, pid_t pid);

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
  std::optional<std::string> FirstButtonLabel(WindowId popup) override;
  bool ClickFirstButton(WindowId popup) override;
  bool PressKey(WindowId popup, Key key) override;
  std::vector<pid_t> TerminateProcesses(const std::vector<pid_t>& processes) override;

  struct Action {
    std::uint64_t time;
    std::string what;  // "close", "key Y", "key S", "key Return", "text <t>", "click", "terminate"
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
  void Record(const std::string& what, WindowId target);

  Clock& clock_;
  std::vector<Window> windows_;
};

}  // namespace veltrix::docguard
