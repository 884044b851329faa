#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace veltrix::docguard {

// A window of the desktop: an X11 window id, or an id the desktop gave to a
// window it reaches through the accessibility bus.
using WindowId = std::uint64_t;

// A candidate top-level window as the desktop lists it; the auto-save
// procedure decides which of them it serves.
struct TopLevelWindow {
  WindowId window = 0;
  std::string title;     // UTF-8, possibly empty; may hold anything
  pid_t process_id = 0;  // 0 when unknown or on another machine
  bool has_owner = false;  // transient for another window
  bool visible = false;    // mapped or iconified
  bool normal = false;     // an ordinary application window (no tool, dock, desktop ... type)
  bool takes_close = true; // takes part in the close-request protocol
};

// What the search for a prompt's file-name field found.
enum class EditFieldSearch { kFound, kNotYetVisible, kNone };

enum class Key { kReturn };

// A push button of a prompt as the accessibility bus shows it.
struct PromptButton {
  std::string label;      // as shown, mnemonic marks removed
  std::string key_binding; // the mnemonic, e.g. "<Alt>s"; may be empty
  bool sensitive = false;
  bool is_default = false;
};

// What became of a prompt's buttons: none to be had (the prompt is not on
// the accessibility bus), or the showing push buttons, first to last.
struct PromptButtons {
  bool accessible = false;
  std::vector<PromptButton> buttons;
};

// The windows of the user's desktop and the controls of their prompts, as the
// auto-save procedure sees them. Every call tolerates windows that vanish
// between calls: it then answers "none" or does nothing. Called from the
// program's main thread only.
class Desktop {
 public:
  virtual ~Desktop() = default;

  // The desktop of this session, or null with `error` set when it cannot be
  // reached. A Wayland session (WAYLAND_DISPLAY, or XDG_SESSION_TYPE
  // "wayland") is reached through the accessibility bus, and its X11
  // applications through the X display named by DISPLAY when there is one;
  // any other session through that X display.
  static std::unique_ptr<Desktop> Create(std::string& error);

  // The top-level windows of the applications, oldest first.
  virtual std::vector<TopLevelWindow> ListTopLevelWindows() = 0;
  virtual bool Exists(WindowId window) = 0;
  virtual std::string Title(WindowId window) = 0;
  // The newest visible window transient for `window` (directly or through
  // another transient), or none.
  virtual std::optional<WindowId> LastActivePopup(WindowId window) = 0;
  virtual bool IsMinimised(WindowId window) = 0;
  virtual void Minimise(WindowId window) = 0;
  virtual void Restore(WindowId window) = 0;
  virtual void BringToForeground(WindowId window) = 0;
  // Asks the window to close (it may raise a prompt first); false when the
  // window takes no such requests.
  virtual bool RequestClose(WindowId window) = 0;
  // The file name of the process's executable, or empty.
  virtual std::string ExecutableName(pid_t process) = 0;

  // Prompt controls. FindEditField caches what it found for the later calls.
  virtual EditFieldSearch FindEditField(WindowId popup) = 0;
  virtual bool SetEditText(WindowId popup, const std::string& text) = 0;
  // The prompt's showing push buttons as they are now (sensitivity changes
  // while the prompt checks what was typed).
  virtual PromptButtons Buttons(WindowId popup) = 0;
  // Activates the button at `index` of the last Buttons answer, as a click
  // would; false when it is gone or insensitive.
  virtual bool PressButton(WindowId popup, std::size_t index) = 0;
  // Gives the popup the input focus and presses `key` there; false when the
  // focus could not be had (nothing is pressed then).
  virtual bool PressKey(WindowId popup, Key key) = 0;

  // Ends the applications of the windows; only those the desktop may end
  // (the same user's ordinary processes, never the window manager, the
  // desktop shell or this program). A process is signalled only when the
  // display server confirms that it owns the window; otherwise the window's
  // connection to the display is closed instead. Answers what it did, one
  // line per window ("process 123", "connection of 0x1a00003").
  virtual std::vector<std::string> EndOwners(const std::vector<WindowId>& windows) = 0;

  // The applications with windows on the desktop that cannot be asked to
  // close (neither on the accessibility bus nor X11 clients), one line each
  // ("mousepad (process 123)").
  virtual std::vector<std::string> Unreachable() = 0;
};

}  // namespace veltrix::docguard
