#include "docguard/posix/AccessibleDesktop.h"

#include <atspi/atspi.h>

#include <algorithm>

#include "docguard/posix/Atspi.h"
#include "docguard/posix/Processes.h"
#include "docguard/posix/Syscall.h"

namespace veltrix::docguard::posix {
namespace {

// Bounds of the walk through a frame for its close control (menus hold a
// few hundred items).
constexpr int kMaxCloseNodes = 6000;
constexpr int kMaxCloseDepth = 16;
// The title bar's buttons sit this close to the frame.
constexpr int kMaxTitleBarDepth = 6;

bool IsPromptRole(int role) {
  return role == ATSPI_ROLE_DIALOG || role == ATSPI_ROLE_ALERT || role == ATSPI_ROLE_FILE_CHOOSER;
}

// Views of many items and documents hold no close control.
bool Enters(int role) {
  return role != ATSPI_ROLE_TABLE && role != ATSPI_ROLE_TREE_TABLE && role != ATSPI_ROLE_TREE &&
         role != ATSPI_ROLE_LIST && role != ATSPI_ROLE_LIST_BOX && role != ATSPI_ROLE_DOCUMENT_TEXT &&
         role != ATSPI_ROLE_TEXT;
}

}  // namespace

AccessibleDesktop::AccessibleDesktop(std::unique_ptr<Desktop> x11, CloseWords words, std::string wayland_socket)
    : x11_(std::move(x11)), words_(std::move(words)), wayland_socket_(std::move(wayland_socket)) {}

AccessibleDesktop::~AccessibleDesktop() {
  for (auto& [id, entry] : entries_) {
    g_object_unref(entry.window);
    g_object_unref(entry.application);
  }
}

AccessibleDesktop::Entry* AccessibleDesktop::Find(WindowId id) {
  auto it = entries_.find(id);
  return it == entries_.end() ? nullptr : &it->second;
}

// The library hands out one object per remote object while it is
// referenced: the object identifies the window.
WindowId AccessibleDesktop::IdFor(AtspiAccessible* window, AtspiAccessible* application, pid_t process_id,
                                  bool prompt) {
  auto it = ids_.find(window);
  if (it != ids_.end()) return it->second;
  WindowId id = next_id_++;
  Entry entry;
  entry.window = static_cast<AtspiAccessible*>(g_object_ref(window));
  entry.application = static_cast<AtspiAccessible*>(g_object_ref(application));
  entry.process_id = process_id;
  entry.prompt = prompt;
  entries_[id] = entry;
  ids_[entry.window] = id;
  return id;
}

std::vector<TopLevelWindow> AccessibleDesktop::ListTopLevelWindows() {
  std::vector<TopLevelWindow> out;
  x11_processes_.clear();
  accessible_processes_.clear();
  if (x11_) {
    out = x11_->ListTopLevelWindows();
    for (const TopLevelWindow& w : out) {
      if (w.process_id != 0) x11_processes_.insert(w.process_id);
    }
  }
  std::vector<AtspiAccessible*> applications = Atspi::Applications();
  for (AtspiAccessible* application : applications) {
    pid_t pid = Atspi::ProcessId(application);
    // An X11 application is served through its X11 windows.
    if (pid == 0 || pid == sys::GetProcessId() || x11_processes_.count(pid) != 0) continue;
    accessible_processes_.insert(pid);
    std::vector<AtspiAccessible*> windows = Atspi::Children(application, true);
    for (AtspiAccessible* w : windows) {
      if (Atspi::Role(w) != ATSPI_ROLE_FRAME) continue;
      TopLevelWindow top;
      top.window = IdFor(w, application, pid, false);
      top.title = Atspi::Name(w);
      top.process_id = pid;
      top.visible = Atspi::HasState(w, ATSPI_STATE_SHOWING) || Atspi::HasState(w, ATSPI_STATE_ICONIFIED);
      top.normal = true;
      out.push_back(top);
    }
    Atspi::UnrefAll(windows);
  }
  Atspi::UnrefAll(applications);
  return out;
}

// Gone only on evidence: an application busy raising a prompt may not
// answer within the bus timeout, and that is no reason to count its
// window closed.
bool AccessibleDesktop::Showing(const Entry& entry) {
  if (Atspi::StateOf(entry.window, ATSPI_STATE_DEFUNCT) == 1) return false;
  bool complete = false;
  std::vector<AtspiAccessible*> windows = Atspi::Children(entry.application, true, &complete);
  bool listed = std::find(windows.begin(), windows.end(), entry.window) != windows.end();
  Atspi::UnrefAll(windows);
  if (complete && !listed) return false;
  int showing = Atspi::StateOf(entry.window, ATSPI_STATE_SHOWING);
  int iconified = Atspi::StateOf(entry.window, ATSPI_STATE_ICONIFIED);
  return !(showing == 0 && iconified == 0);
}

bool AccessibleDesktop::Exists(WindowId window) {
  if (!Ours(window)) return x11_ && x11_->Exists(window);
  Entry* e = Find(window);
  return e != nullptr && Showing(*e);
}

std::string AccessibleDesktop::Title(WindowId window) {
  if (!Ours(window)) return x11_ ? x11_->Title(window) : std::string();
  Entry* e = Find(window);
  return e != nullptr ? Atspi::Name(e->window) : std::string();
}

std::optional<WindowId> AccessibleDesktop::LastActivePopup(WindowId window) {
  if (!Ours(window)) return x11_ ? x11_->LastActivePopup(window) : std::nullopt;
  Entry* frame = Find(window);
  if (frame == nullptr || frame->prompt) return std::nullopt;
  // The bus does not tell which window a prompt belongs to: a prompt is
  // the frame's that its process was asked last to close, or, raised
  // before any request, the frame's that looks for it first.
  const pid_t pid = frame->process_id;
  AtspiAccessible* application = frame->application;
  std::optional<WindowId> newest;
  std::vector<AtspiAccessible*> windows = Atspi::Children(application, true);
  for (AtspiAccessible* w : windows) {
    if (!IsPromptRole(Atspi::Role(w)) || !Atspi::HasState(w, ATSPI_STATE_SHOWING)) continue;
    WindowId id = IdFor(w, application, pid, true);
    Entry& prompt = entries_[id];
    if (prompt.owner == 0) {
      auto asked = last_asked_.find(pid);
      prompt.owner = asked != last_asked_.end() ? asked->second : window;
    }
    if (prompt.owner == window) newest = id;  // listed oldest first
  }
  Atspi::UnrefAll(windows);
  return newest;
}

bool AccessibleDesktop::IsMinimised(WindowId window) {
  if (!Ours(window)) return x11_ && x11_->IsMinimised(window);
  Entry* e = Find(window);
  return e != nullptr && Atspi::HasState(e->window, ATSPI_STATE_ICONIFIED);
}

void AccessibleDesktop::Minimise(WindowId window) {
  if (!Ours(window) && x11_) x11_->Minimise(window);
}

void AccessibleDesktop::Restore(WindowId window) {
  if (!Ours(window) && x11_) x11_->Restore(window);
}

void AccessibleDesktop::BringToForeground(WindowId window) {
  if (!Ours(window) && x11_) x11_->BringToForeground(window);
}

AtspiAccessible* AccessibleDesktop::CloseControl(AtspiAccessible* frame) {
  // "Close Window" closes exactly this window; the title bar's close
  // button asks it as a window manager would; "Close" may close one
  // document of several; "Quit" ends the whole application.
  AtspiAccessible* title_bar_close = nullptr;
  int title_bar_depth = kMaxTitleBarDepth + 1;
  AtspiAccessible* item = nullptr;
  int item_rank = 0;
  Atspi::Walk(frame, kMaxCloseDepth, kMaxCloseNodes, [&](AtspiAccessible* node, int role, int depth) {
    if (role == ATSPI_ROLE_PUSH_BUTTON && depth < title_bar_depth && Atspi::HasState(node, ATSPI_STATE_SHOWING) &&
        words_.IsTitleBarClose(Atspi::Name(node))) {
      if (title_bar_close != nullptr) g_object_unref(title_bar_close);
      title_bar_close = static_cast<AtspiAccessible*>(g_object_ref(node));
      title_bar_depth = depth;
    } else if (role == ATSPI_ROLE_MENU_ITEM && Atspi::HasState(node, ATSPI_STATE_SENSITIVE)) {
      std::optional<int> rank = words_.MenuItemRank(Atspi::Name(node));
      if (rank && (item == nullptr || *rank < item_rank)) {
        if (item != nullptr) g_object_unref(item);
        item = static_cast<AtspiAccessible*>(g_object_ref(node));
        item_rank = *rank;
      }
    }
    return Enters(role);
  });
  AtspiAccessible* chosen = nullptr;
  if (item != nullptr && item_rank == 0) {
    chosen = item;
  } else if (title_bar_close != nullptr) {
    chosen = title_bar_close;
  } else {
    chosen = item;
  }
  if (item != nullptr && item != chosen) g_object_unref(item);
  if (title_bar_close != nullptr && title_bar_close != chosen) g_object_unref(title_bar_close);
  return chosen;
}

AtspiAccessible* AccessibleDesktop::DismissButton(AtspiAccessible* prompt) {
  AtspiAccessible* found = nullptr;
  Atspi::Walk(prompt, kMaxCloseDepth, kMaxCloseNodes, [&](AtspiAccessible* node, int role, int) {
    if (found == nullptr && role == ATSPI_ROLE_PUSH_BUTTON && Atspi::HasState(node, ATSPI_STATE_SHOWING) &&
        Atspi::HasState(node, ATSPI_STATE_SENSITIVE) && words_.IsDismiss(Atspi::Name(node))) {
      found = static_cast<AtspiAccessible*>(g_object_ref(node));
    }
    return found == nullptr && Enters(role);
  });
  return found;
}

bool AccessibleDesktop::RequestClose(WindowId window) {
  if (!Ours(window)) return x11_ && x11_->RequestClose(window);
  Entry* e = Find(window);
  if (e == nullptr) return false;
  // A prompt closed by its window manager would be dismissed: its Cancel.
  AtspiAccessible* control = e->prompt ? DismissButton(e->window) : CloseControl(e->window);
  if (control == nullptr) return false;
  if (!e->prompt) last_asked_[e->process_id] = window;
  bool done = Atspi::StartFirstAction(control);
  g_object_unref(control);
  return done;
}

std::string AccessibleDesktop::ExecutableName(pid_t process) { return Processes::ExecutableName(process); }

EditFieldSearch AccessibleDesktop::FindEditField(WindowId popup) {
  if (!Ours(popup)) return x11_ ? x11_->FindEditField(popup) : EditFieldSearch::kNone;
  Entry* e = Find(popup);
  return prompts_.Find(popup, e != nullptr ? e->window : nullptr);
}

bool AccessibleDesktop::SetEditText(WindowId popup, const std::string& text) {
  if (!Ours(popup)) return x11_ && x11_->SetEditText(popup, text);
  if (!prompts_.Known(popup)) FindEditField(popup);
  return prompts_.SetEditText(popup, text);
}

PromptButtons AccessibleDesktop::Buttons(WindowId popup) {
  if (!Ours(popup)) return x11_ ? x11_->Buttons(popup) : PromptButtons{};
  if (!prompts_.Known(popup)) FindEditField(popup);
  return prompts_.Buttons(popup);
}

bool AccessibleDesktop::PressButton(WindowId popup, std::size_t index) {
  if (!Ours(popup)) return x11_ && x11_->PressButton(popup, index);
  return prompts_.PressButton(popup, index);
}

bool AccessibleDesktop::PressKey(WindowId popup, Key key) {
  return !Ours(popup) && x11_ && x11_->PressKey(popup, key);
}

std::set<pid_t> AccessibleDesktop::CompositorProcesses() {
  if (wayland_socket_.empty()) return {};
  auto ends = sys::UnixSocketUsers(wayland_socket_);
  return Processes::HoldersOfSockets(std::set<unsigned long>(ends.value.listening.begin(), ends.value.listening.end()));
}

std::vector<std::string> AccessibleDesktop::EndOwners(const std::vector<WindowId>& windows) {
  std::vector<std::string> out;
  std::vector<WindowId> x11_windows;
  std::vector<pid_t> processes;
  for (WindowId id : windows) {
    if (!Ours(id)) {
      x11_windows.push_back(id);
      continue;
    }
    // The bus names the process by the credentials of its connection:
    // not something the application can claim.
    Entry* e = Find(id);
    if (e != nullptr && std::find(processes.begin(), processes.end(), e->process_id) == processes.end()) {
      processes.push_back(e->process_id);
    }
  }
  if (x11_ && !x11_windows.empty()) out = x11_->EndOwners(x11_windows);
  for (pid_t p : Processes::Terminate(processes, CompositorProcesses())) out.push_back("process " + std::to_string(p));
  return out;
}

std::vector<std::string> AccessibleDesktop::Unreachable() {
  std::vector<std::string> out;
  if (wayland_socket_.empty()) return out;
  auto ends = sys::UnixSocketUsers(wayland_socket_);
  if (!ends.ok()) return out;
  std::set<pid_t> compositor = CompositorProcesses();
  std::set<pid_t> clients =
      Processes::HoldersOfSockets(std::set<unsigned long>(ends.value.clients.begin(), ends.value.clients.end()));
  uid_t uid = sys::GetRealUserId();
  for (pid_t pid : clients) {
    if (pid == sys::GetProcessId() || compositor.count(pid) != 0) continue;
    if (accessible_processes_.count(pid) != 0 || x11_processes_.count(pid) != 0) continue;
    // The compositor's own helpers (its shell, panel, Xwayland) are part of
    // the desktop, not applications.
    if (compositor.count(Processes::ParentOf(pid)) != 0) continue;
    if (!Processes::OwnedOnlyBy(pid, uid)) continue;
    out.push_back(Processes::ExecutableName(pid) + " (process " + std::to_string(pid) + ")");
  }
  return out;
}

}  // namespace veltrix::docguard::posix
