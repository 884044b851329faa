#pragma once

#include <cstdlib>
#include <string>

namespace veltrix::kelvo::assist::posix {

// A fixed place or program that the environment may redirect: the value of
// the variable `name` when it is set and not empty, else `fallback`.
// Stateless; any thread (as long as nobody changes the environment).
class EnvironmentValue {
 public:
  static std::string Get(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::string(value) : std::string(fallback);
  }
};

}  // namespace veltrix::kelvo::assist::posix
