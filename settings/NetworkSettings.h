#pragma once

#include <string>
#include <vector>

namespace veltrix::kelvo::daemon {

// Whether and where kelvod serves the network UPS protocol, from the
// "network" element of device.xml:
//   <network><listen>127.0.0.1:3493</listen><listen>[::1]:3493</listen>
//            <ups_name>ambervale</ups_name></network>
// No element: off. An element without "listen": the two loopback
// addresses on port 3493.
// Not thread-safe: load on one thread, then share copies.
class NetworkSettings {
 public:
  static constexpr char kDefaultUpsName[] = "ambervale";

  // Reads device.xml from a folder (ending in "/") or the file at a path;
  // false when it is missing or not well-formed (the server stays off).
  bool Load(const std::string& folder_or_path);

  bool enabled = false;
  std::vector<std::string> listen;
  // Letters, digits, "_", "-" and "." only, at most 64; anything else keeps
  // the default, since the name is a word of the protocol.
  std::string ups_name = kDefaultUpsName;
};

}  // namespace veltrix::kelvo::daemon
