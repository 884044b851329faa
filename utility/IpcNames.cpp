#include "utility/IpcNames.h"

#include <cstdio>
#include <cstdlib>

namespace veltrix::utility {

// static
std::string IpcNames::Prefix() {
  const char* prefix = std::getenv("AMBERVALE_IPC_NAMESPACE");
  return prefix != nullptr && *prefix != '\0' ? prefix : "Ambervalepe";
}

// static
std::string IpcNames::Server() { return Prefix() + "/server/0"; }

// static
std::string IpcNames::Client(std::uint32_t process_id) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "%x", process_id);
  return Prefix() + "/client/" + hex;
}

}  // namespace veltrix::utility
