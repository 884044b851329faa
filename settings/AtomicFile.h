#pragma once

#include <string>

namespace veltrix::kelvo::daemon {

// Replaces a file whole, so that neither a reader nor a crash or power cut
// ever meets a truncated or half-written file: the content goes to a
// temporary file in the same folder, is synced to the disk, and is renamed
// over the target; then the folder itself is synced so that the rename
// survives a power cut.
//
// Stateless; any thread may call it, but two writers of one path at the same
// time share the temporary file and must be serialised by their owner.
class AtomicFile {
 public:
  // Writes `content` to `path` through the temporary `path` + ".tmp".
  static bool Write(const std::string& path, const std::string& content);

  // The same through a temporary file of the caller's choice, which must lie
  // in the folder of `path`.
  //
  // False when the new content could not be put in place: `path` then holds
  // its old content (or is still missing) and no temporary file is left
  // behind. The one exception is a folder that cannot be synced after the
  // rename: `path` then has its new content, which may not survive a power
  // cut, and the answer is still false so that the caller writes again later.
  //
  // A file or symbolic link already at the temporary path is removed first,
  // never written through.
  static bool Write(const std::string& path, const std::string& content, const std::string& temporary);
};

}  // namespace veltrix::kelvo::daemon
