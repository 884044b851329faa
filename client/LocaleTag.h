#pragma once

#include <string>

namespace veltrix::kelvo::client {

// The language tag ("de-DE") under which the pages format times, dates and
// numbers, from the process's POSIX locale name ("de_DE.UTF-8"). The C and
// POSIX locales, and names that are no locale, give "en-US". Stateless;
// any thread.
class LocaleTag {
 public:
  static std::string FromPosix(const std::string& locale);
};

}  // namespace veltrix::kelvo::client
