#pragma once

#include <X11/Xlib.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "docguard/Desktop.h"
#include "docguard/posix/AccessiblePrompts.h"

namespace veltrix::docguard::posix {

// The X11 desktop: windows from the window manager's client list (EWMH) or,
// without one, from the windows that carry WM_STATE; close requests through
// WM_DELETE_WINDOW; prompt controls through the accessibility bus (AT-SPI);
// key presses through XTest after the prompt has the input focus. X protocol
// errors (a window that vanished between two calls) are never fatal: the
// call answers "none". Main thread only.
class DesktopImp : public Desktop {
 public:
  // Takes ownership of `display`.
  explicit DesktopImp(Display* display);
  ~DesktopImp() override;
  DesktopImp(const DesktopImp&) = delete;
  DesktopImp& operator=(const DesktopImp&) = delete;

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
  std::vector<std::string> Unreachable() override { return {}; }

  // The process the window names (_NET_WM_PID), when it runs on this
  // machine (0 otherwise). Any client may set that property.
  pid_t ProcessOf(Window window);
  // The process the X server knows as the window's client (X-Resource
  // extension), 0 when it cannot tell (a remote client, no extension).
  pid_t ClientProcessOf(Window window);

 private:
  enum class Kind { kNormal, kOther };

  Atom Intern(const char* name);
  bool GetLongs(Window window, Atom property, Atom type, std::vector<unsigned long>& out, long max_items);
  bool GetBytes(Window window, Atom property, Atom& type, std::string& out);
  bool HasEwmhManager(Window* check = nullptr);
  std::vector<Window> ClientList();
  Window TransientFor(Window window);
  int WmState(Window window);  // -1 when absent
  bool IsMappedOrIconic(Window window);
  Kind KindOf(Window window);
  bool TakesDelete(Window window);
  bool SendActivate(Window window);
  bool HasFocus(Window window);
  std::set<pid_t> ProtectedProcesses();

  Display* display_;
  Window root_;
  std::string host_;
  std::map<std::string, Atom> atoms_;
  AccessiblePrompts prompts_;
};

}  // namespace veltrix::docguard::posix
