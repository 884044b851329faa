#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "docguard/CloseWords.h"
#include "docguard/Desktop.h"
#include "docguard/posix/AccessiblePrompts.h"

typedef struct _AtspiAccessible AtspiAccessible;

namespace veltrix::docguard::posix {

// The desktop of a Wayland session, where no client can list, raise or
// close the windows of another. The applications and their frames are read
// from the accessibility bus (AT-SPI); a frame is asked to close through
// its own controls (the close button of the title bar the toolkit draws, or
// the "Close Window" / "Close" / "Quit" menu item), and its prompts are
// answered through the bus like any other. The X11 applications of the
// session (Xwayland) are served by the X11 desktop given, by their X11
// windows. Wayland clients that are on neither are reported unreachable.
// Main thread only.
class AccessibleDesktop : public Desktop {
 public:
  // Ids of the windows reached through the accessibility bus start here,
  // above every X11 window id.
  static constexpr WindowId kFirstId = WindowId{1} << 40;

  // `x11`: the session's X11 desktop, or null. `wayland_socket`: the path of
  // the compositor's socket (its clients are looked up there), or empty.
  AccessibleDesktop(std::unique_ptr<Desktop> x11, CloseWords words, std::string wayland_socket);
  ~AccessibleDesktop() override;
  AccessibleDesktop(const AccessibleDesktop&) = delete;
  AccessibleDesktop& operator=(const AccessibleDesktop&) = delete;

  std::vector<TopLevelWindow> ListTopLevelWindows() override;
  bool Exists(WindowId window) override;
  std::string Title(WindowId window) override;
  std::optional<WindowId> LastActivePopup(WindowId window) override;
  bool IsMinimised(WindowId window) override;
  // A Wayland client cannot minimise, restore or raise another's window:
  // these do nothing for the windows reached through the bus.
  void Minimise(WindowId window) override;
  void Restore(WindowId window) override;
  void BringToForeground(WindowId window) override;
  bool RequestClose(WindowId window) override;
  std::string ExecutableName(pid_t process) override;
  EditFieldSearch FindEditField(WindowId popup) override;
  bool SetEditText(WindowId popup, const std::string& text) override;
  PromptButtons Buttons(WindowId popup) override;
  bool PressButton(WindowId popup, std::size_t index) override;
  // No key can be sent to another Wayland client: false for the windows
  // reached through the bus (their prompts are answered by their buttons).
  bool PressKey(WindowId popup, Key key) override;
  std::vector<std::string> EndOwners(const std::vector<WindowId>& windows) override;
  std::vector<std::string> Unreachable() override;

 private:
  struct Entry {
    AtspiAccessible* window = nullptr;
    AtspiAccessible* application = nullptr;
    pid_t process_id = 0;
    bool prompt = false;
    WindowId owner = 0;  // of a prompt: the frame it was raised for
  };

  static bool Ours(WindowId id) { return id >= kFirstId; }
  Entry* Find(WindowId id);
  WindowId IdFor(AtspiAccessible* window, AtspiAccessible* application, pid_t process_id, bool prompt);
  // Whether the window is still one of its application's showing windows.
  bool Showing(const Entry& entry);
  // The control that closes `frame`, with a reference of the caller's, or null.
  AtspiAccessible* CloseControl(AtspiAccessible* frame);
  // The button of a prompt that dismisses it as closing it would, or null.
  AtspiAccessible* DismissButton(AtspiAccessible* prompt);
  std::set<pid_t> CompositorProcesses();

  std::unique_ptr<Desktop> x11_;
  CloseWords words_;
  std::string wayland_socket_;
  std::map<WindowId, Entry> entries_;
  std::map<AtspiAccessible*, WindowId> ids_;
  // The frame of each process asked last to close: the prompts that
  // process raises next are that frame's.
  std::map<pid_t, WindowId> last_asked_;
  std::set<pid_t> x11_processes_;
  std::set<pid_t> accessible_processes_;
  AccessiblePrompts prompts_;
  WindowId next_id_ = kFirstId;
};

}  // namespace veltrix::docguard::posix
