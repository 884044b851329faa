#pragma once

#include <string>
#include <string_view>

namespace veltrix::utility {

// Where the service's socket lives. It is a filesystem socket in a folder
// that only the service's user (root when installed) can write, so no other
// user can take its name:
//   $AMBERVALE_IPC_DIR/kelvod.socket when AMBERVALE_IPC_DIR is set;
//   else $TMPDIR (or /tmp)/$AMBERVALE_IPC_NAMESPACE/kelvod.socket when
//   AMBERVALE_IPC_NAMESPACE is set (tests and several instances side by side;
//   a name that is empty, "." or ".." or holds a "/" names no folder at all,
//   so that it can never reach $TMPDIR itself or a folder elsewhere);
//   else /run/ambervale/kelvod.socket.
// Beside it, kelvod-priority.socket takes the requests of root and of the
// active session's user only (the file lets no one else write to it), so
// that a flood on the public socket does not keep them waiting; clients try
// it first and fall back to the public one.
// Clients bind no name of their own: the kernel gives each an unique one.
// Thread-safe.
class IpcNames {
 public:
  static constexpr char kSocketName[] = "kelvod.socket";
  static constexpr char kPrioritySocketName[] = "kelvod-priority.socket";
  static constexpr char kDefaultFolder[] = "/run/ambervale";

  // The folder that holds the service's socket; empty when
  // AMBERVALE_IPC_NAMESPACE is not a plain name.
  static std::string Folder();
  // Folder() + "/kelvod.socket"; empty when Folder() is.
  static std::string Server();
  // Folder() + "/kelvod-priority.socket"; empty when Folder() is.
  static std::string PriorityServer();
  // Whether `name` may be a namespace: one path component, not "." or "..".
  static bool IsPlainName(std::string_view name);
};

}  // namespace veltrix::utility
