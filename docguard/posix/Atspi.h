#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

typedef struct _AtspiAccessible AtspiAccessible;

namespace veltrix::docguard::posix {

// The few calls to the accessibility bus (AT-SPI) that the desktops share.
// Every call tolerates an object whose application has gone: it answers
// "none" then. A hung application cannot stall the caller for more than
// the bus timeout. Main thread only (the library keeps one connection).
class Atspi {
 public:
  // Connects to the accessibility bus once; false when it cannot be had.
  static bool Ready();

  static bool HasState(AtspiAccessible* accessible, int state);
  // 1 or 0 as HasState, -1 when the object did not answer (busy, gone).
  static int StateOf(AtspiAccessible* accessible, int state);
  static std::string Name(AtspiAccessible* accessible);
  // An AtspiRole; ATSPI_ROLE_INVALID when the object cannot answer.
  static int Role(AtspiAccessible* accessible);
  static pid_t ProcessId(AtspiAccessible* application);
  // The children, each with a reference of the caller's (see UnrefAll).
  // `fresh`: read the list anew rather than from the library's cache.
  // `complete`, when given, tells whether the whole list could be read.
  static std::vector<AtspiAccessible*> Children(AtspiAccessible* accessible, bool fresh, bool* complete = nullptr);
  static void UnrefAll(std::vector<AtspiAccessible*>& objects);
  // The applications on the bus, each with a reference of the caller's.
  static std::vector<AtspiAccessible*> Applications();
  // Runs the object's first action ("click", "activate"), as a user would.
  static bool DoFirstAction(AtspiAccessible* accessible);
  // Starts the object's first action without waiting for its end, from a
  // connection of its own: an action that raises a modal prompt returns
  // only once the prompt is answered, and the application holds back every
  // further request of the connection that asked meanwhile, so the prompt
  // could not be answered through it.
  static bool StartFirstAction(AtspiAccessible* accessible);

  // Visits `root` and the objects below it depth first, at most `max_nodes`
  // of them and no deeper than `max_depth`; `visit` answers whether to
  // enter the children of the object it was given.
  using Visitor = std::function<bool(AtspiAccessible* node, int role, int depth)>;
  static void Walk(AtspiAccessible* root, int max_depth, int max_nodes, const Visitor& visit);
};

}  // namespace veltrix::docguard::posix
