#pragma once

#include <string>

namespace veltrix::kelvo::ui {

// Replaces a settings file whole (temporary file, sync, rename), so that a
// reader or a crash never meets half a file; missing folders on the way are
// created first (mode 0700). Any thread; two writers of one path must be
// serialised by their owner.
class AtomicWrite {
 public:
  static bool Write(const std::string& path, const std::string& content);
};

}  // namespace veltrix::kelvo::ui
