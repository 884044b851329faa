/*
 * Gives each action a short name for traces by looking up its enum value in a table laid out in
 * bit order.
 */
#include "assist/Action.h"

namespace veltrix::kelvo::assist {

std::string_view ActionName(Action action) {
  // Entry i must be the name of the action whose bit is i, so kNames[3] is "uninstall service";
  // reordering the enum means reordering this table.
  constexpr std::string_view kNames[kActionCount] = {
      "stop client",      "stop tray",        "stop service",      "uninstall service",
      "uninstall driver", "install driver",   "install service",   "start service",
      "start tray",       "start client",     "fix registration",  "enable hibernate",
      "disable hibernate", "stop gadget",     "start gadget",      "show help",
  };
  const int index = static_cast<int>(action);
  // A value outside 0 to 15, such as one cast from a stray integer, gives "?" instead of reading
  // past the table.
  return index >= 0 && index < kActionCount ? kNames[index] : std::string_view("?");
}

}  // namespace veltrix::kelvo::assist
