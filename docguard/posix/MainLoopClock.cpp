/*
 * Reads the monotonic clock; waiting runs the default GLib main context until a one-shot timeout
 * sets a flag on this stack frame.
 */
#include "docguard/posix/MainLoopClock.h"

#include <glib.h>

#include "docguard/posix/Syscall.h"

namespace veltrix::docguard::posix {

std::uint64_t MainLoopClock::NowMs() { return sys::MonotonicMilliseconds(); }

void MainLoopClock::WaitUntil(std::uint64_t ms) {
  std::uint64_t now = NowMs();
  // A deadline already past still drains pending events without blocking, so a caller polling in a
  // loop keeps dispatching.
  if (now >= ms) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    return;
  }
  bool fired = false;
  g_timeout_add(
      static_cast<guint>(ms - now),
      [](gpointer data) -> gboolean {
        *static_cast<bool*>(data) = true;
        return G_SOURCE_REMOVE;
      },
      &fired);
  while (!fired) g_main_context_iteration(nullptr, TRUE);
}

}  // namespace veltrix::docguard::posix
