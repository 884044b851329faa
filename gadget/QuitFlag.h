#pragma once

#include <string>

namespace veltrix::gadget {

// The administrator's request that every gadget close: the file
// "gadget.quit" in the service's runtime folder (utility::IpcNames::Folder(),
// /run/ambervale when installed). Raised means present as a regular file
// whose owner is root or the folder's owner, in a folder that only its owner
// may write; a file that anyone else could have made there does not count.
// Threads: any; stateless.
class QuitFlag {
 public:
  static constexpr char kFileName[] = "gadget.quit";

  static bool IsRaised();
  // The same for a given folder.
  static bool IsRaisedIn(const std::string& folder);
};

}  // namespace veltrix::gadget
