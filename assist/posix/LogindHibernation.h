#pragma once

#include <string>

namespace veltrix::kelvo::assist::posix {

// logind's answer to CanHibernate on the system bus (DBUS_SYSTEM_BUS_ADDRESS
// names it when set): "yes", "no", "na", "challenge"; empty when logind
// gives none. Any thread; each call opens its own connection.
class LogindHibernation {
 public:
  static std::string CanHibernate();
};

}  // namespace veltrix::kelvo::assist::posix
