/*
 * Tracks retry times per port path: NoteUnanswered schedules the next probe, IsDue compares the
 * caller's clock against it, and Forget resets the port.
 */
#include "device/ProbeBackoff.h"

#include <algorithm>

namespace veltrix::device {

bool ProbeBackoff::IsDue(const std::string& path, std::uint64_t now_ms) const {
  const auto found = entries_.find(path);
  return found == entries_.end() || now_ms >= found->second.due_ms;
}

void ProbeBackoff::NoteUnanswered(const std::string& path, std::uint64_t now_ms) {
  Entry& entry = entries_[path];
  // A new entry's zero wait starts at kFirstWaitMs; after 512000 the doubling gives 1024000, which
  // is clamped to 600000.
  entry.wait_ms = entry.wait_ms == 0 ? kFirstWaitMs : std::min(entry.wait_ms * 2, kMaxWaitMs);
  entry.due_ms = now_ms + entry.wait_ms;
}

void ProbeBackoff::Forget(const std::string& path) { entries_.erase(path); }

std::uint64_t ProbeBackoff::GetWait(const std::string& path) const {
  const auto found = entries_.find(path);
  return found == entries_.end() ? 0 : found->second.wait_ms;
}

}  // namespace veltrix::device
