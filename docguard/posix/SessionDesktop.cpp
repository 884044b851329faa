// The desktop of the session docguard runs in, chosen at run time.

#include <X11/Xlib.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "docguard/CloseWords.h"
#include "docguard/Desktop.h"
#include "docguard/posix/AccessibleDesktop.h"
#include "docguard/posix/Atspi.h"
#include "docguard/posix/DesktopImp.h"

namespace veltrix::docguard {
namespace {

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The compositor's socket: WAYLAND_DISPLAY names it, relative to the
// runtime folder unless absolute ("wayland-0" when unset).
std::string WaylandSocket() {
  std::string name = Variable("WAYLAND_DISPLAY");
  if (name.empty()) name = "wayland-0";
  if (name.front() == '/') return name;
  std::string runtime = Variable("XDG_RUNTIME_DIR");
  return runtime.empty() ? std::string() : runtime + "/" + name;
}

}  // namespace

std::unique_ptr<Desktop> Desktop::Create(std::string& error) {
  const bool wayland = !Variable("WAYLAND_DISPLAY").empty() || Variable("XDG_SESSION_TYPE") == "wayland";
  // DISPLAY names the X server: the session's own, or Xwayland's.
  std::unique_ptr<Desktop> x11;
  if (!Variable("DISPLAY").empty()) {
    if (Display* display = XOpenDisplay(nullptr)) x11 = std::make_unique<posix::DesktopImp>(display);
  }
  if (!wayland) {
    if (!x11) error = "can not open the X display";
    return x11;
  }
  if (!posix::Atspi::Ready()) {
    if (!x11) error = "Wayland session without the accessibility bus or an X display: no window can be reached";
    return x11;
  }
  return std::make_unique<posix::AccessibleDesktop>(std::move(x11), CloseWords::ForUserLocale(), WaylandSocket());
}

}  // namespace veltrix::docguard
