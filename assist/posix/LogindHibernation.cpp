/*
 * Asks logind over the system bus whether the machine can hibernate and returns its one string
 * answer. The answer is empty when the bus cannot be opened, the call fails or the reply holds no
 * string.
 */
#include "assist/posix/LogindHibernation.h"

#include <systemd/sd-bus.h>

namespace veltrix::kelvo::assist::posix {

// static
std::string LogindHibernation::CanHibernate() {
  sd_bus* bus = nullptr;
  if (sd_bus_open_system(&bus) < 0) return std::string();
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  std::string answer;
  if (sd_bus_call_method(bus, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                         "CanHibernate", &error, &reply, "") >= 0) {
    const char* text = nullptr;
    if (sd_bus_message_read(reply, "s", &text) >= 0 && text != nullptr) answer = text;
  }
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
  sd_bus_flush_close_unref(bus);
  return answer;
}

}  // namespace veltrix::kelvo::assist::posix
