#pragma once

#include <cstdint>
#include <vector>

namespace veltrix::hid {

class UsageValue;

// One link-collection node of an interface and the usage values that belong
// to it directly. Built by the operator's Open; read-only afterwards, so any
// thread may read it.
class CollectionNode {
 public:
  CollectionNode(std::uint16_t usage_page, std::uint16_t usage, int parent)
      : usage_page_(usage_page), usage_(usage), parent_(parent) {}

  std::uint16_t usage_page() const { return usage_page_; }
  std::uint16_t usage() const { return usage_; }
  // Index of the enclosing node; -1 for a top-level collection.
  int parent() const { return parent_; }
  const std::vector<UsageValue*>& values() const { return values_; }
  void AddValue(UsageValue* value) { values_.push_back(value); }

 private:
  const std::uint16_t usage_page_;
  const std::uint16_t usage_;
  const int parent_;
  std::vector<UsageValue*> values_;
};

}  // namespace veltrix::hid
