/*
 * Keeps the platform-independent bookkeeping of the operator. BuildModules turns the descriptor's
 * collections into CollectionNodes and records each one's depth, and FindUsageValue and IsTopLevel
 * search those nodes by usage and ancestry. Reports live in one map per report type, keyed by
 * report ID. Every Report gets this operator as its dirty parent, so bits set on any value reach
 * the operator. The two watch sets are shared between the user thread and the worker, so every
 * access goes through watch_lock_.
 */
#include "hid/operator/HidOperatorImpBase.h"

#include <algorithm>
#include <utility>

#include "system/ScopedLock.h"
#include "system/System.h"

namespace veltrix::hid {

HidOperatorImpBase::HidOperatorImpBase(std::shared_ptr<device::Device> device)
    : device_(std::move(device)), watch_lock_(system::System::Instance().CreateLightMutex()) {}

HidOperatorImpBase::~HidOperatorImpBase() = default;

// A node's depth is its parent's depth plus one, so parents must come before children. A negative
// parent, or one not yet built, gives depth 0 and makes the node top level. For example, parents
// -1, 0, 1 give depths 0, 1, 2.
void HidOperatorImpBase::BuildModules(const std::vector<HidCollection>& collections) {
  nodes_.clear();
  depths_.clear();
  for (const HidCollection& c : collections) {
    nodes_.push_back(std::make_unique<CollectionNode>(c.usage_page, c.usage, c.parent));
    const bool has_parent = c.parent >= 0 && static_cast<std::size_t>(c.parent) < depths_.size();
    depths_.push_back(has_parent ? depths_[static_cast<std::size_t>(c.parent)] + 1 : 0);
  }
}

CollectionNode* HidOperatorImpBase::NodeAt(int collection) {
  if (collection < 0 || static_cast<std::size_t>(collection) >= nodes_.size()) return nullptr;
  return nodes_[static_cast<std::size_t>(collection)].get();
}

// `length` is used only when the report is first made; a later call with another length returns
// the existing report unchanged.
Report& HidOperatorImpBase::FindOrAddReport(ReportType type, std::uint8_t report_id, std::size_t length) {
  auto& map = reports_[TypeIndex(type)];
  auto it = map.find(report_id);
  if (it == map.end()) it = map.emplace(report_id, std::make_unique<Report>(type, report_id, length, this)).first;
  return *it->second;
}

Report* HidOperatorImpBase::FindReport(ReportType type, std::uint8_t report_id) {
  auto& map = reports_[TypeIndex(type)];
  auto it = map.find(report_id);
  return it == map.end() ? nullptr : it->second.get();
}

UsageValue* HidOperatorImpBase::FindUsageValue(ReportType type, std::uint16_t usage_page, std::uint16_t usage,
                                               const CollectionPath& path) {
  // Narrow the nodes depth by depth: a node stays while its ancestor at each
  // depth of the path (the node itself at its own depth) matches.
  for (std::size_t node = 0; node < nodes_.size(); ++node) {
    const int depth = depths_[node];
    // A node shallower than the path cannot cover every path entry, so it is skipped.
    if (depth + 1 < static_cast<int>(path.size())) continue;
    bool match = true;
    int at = static_cast<int>(node);
    // Walks from the node up through its parents. Depths beyond the path's end are not compared,
    // so a node deeper than the path matches when its ancestors do. With path {(1,2)}, a depth-2
    // node matches if its root is (1,2).
    for (int d = depth; d >= 0 && at >= 0; --d) {
      if (static_cast<std::size_t>(d) < path.size()) {
        const CollectionNode& m = *nodes_[static_cast<std::size_t>(at)];
        const auto& want = path[static_cast<std::size_t>(d)];
        if (m.usage_page() != want.first || m.usage() != want.second) {
          match = false;
          break;
        }
      }
      // A parent of -1 ends the walk.
      at = nodes_[static_cast<std::size_t>(at)]->parent();
    }
    if (!match) continue;
    // The first node that remains is the collection.
    for (UsageValue* value : nodes_[node]->values()) {
      if (value->GetReportType() == type && value->GetUsagePage() == usage_page && value->GetUsage() == usage) {
        return value;
      }
    }
    // The search stops at the first matching node even when that node lacks the value; later
    // matching nodes are not tried.
    return nullptr;
  }
  return nullptr;
}

bool HidOperatorImpBase::Watch(UsageValue* value) {
  if (value == nullptr) return false;
  system::ScopedLock lock(*watch_lock_);
  // The set rejects duplicates, and the insert result reports whether the value was new.
  return watched_.insert(value).second;
}

bool HidOperatorImpBase::WatchWhileSilent(UsageValue* value) {
  if (value == nullptr) return false;
  system::ScopedLock lock(*watch_lock_);
  // The silent list is a vector kept in insertion order, so duplicates are found by a linear scan.
  if (std::find(silent_watched_.begin(), silent_watched_.end(), value) != silent_watched_.end()) return false;
  silent_watched_.push_back(value);
  return true;
}

bool HidOperatorImpBase::Unwatch(UsageValue* value) {
  system::ScopedLock lock(*watch_lock_);
  // The value is removed from both kinds of watch, and the result is true when either held it.
  const bool silent = std::erase(silent_watched_, value) != 0;
  return (watched_.erase(value) != 0) || silent;
}

bool HidOperatorImpBase::HasWatched() {
  system::ScopedLock lock(*watch_lock_);
  return !watched_.empty();
}

bool HidOperatorImpBase::HasSilentWatched() {
  system::ScopedLock lock(*watch_lock_);
  return !silent_watched_.empty();
}

// Marking sets dirty bits that climb through the value's report to the operator. Holding the lock
// keeps the sets from changing during the loops.
void HidOperatorImpBase::MarkWatched(bool watched, bool silent) {
  system::ScopedLock lock(*watch_lock_);
  if (watched) {
    for (UsageValue* value : watched_) value->MarkForReading();
  }
  if (silent) {
    for (UsageValue* value : silent_watched_) value->MarkForReading();
  }
}

bool HidOperatorImpBase::IsTopLevel(std::uint16_t usage_page, std::uint16_t usage) {
  for (std::size_t i = 0; i < nodes_.size(); ++i) {
    // Depth 0 means the collection has no valid parent.
    if (depths_[i] == 0 && nodes_[i]->usage_page() == usage_page && nodes_[i]->usage() == usage) return true;
  }
  return false;
}

}  // namespace veltrix::hid
