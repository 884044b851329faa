#pragma once

#include <cstdint>
#include <string>

namespace veltrix::utility {

// Names of the local sockets, in the abstract namespace. The prefix is
// "Ambervalepe" unless AMBERVALE_IPC_NAMESPACE replaces it, so that tests
// and several installations run side by side. Thread-safe.
class IpcNames {
 public:
  static std::string Prefix();
  // "<prefix>/server/0"
  static std::string Server();
  // "<prefix>/client/" + the process id in lower-case hexadecimal.
  static std::string Client(std::uint32_t process_id);
};

}  // namespace veltrix::utility
