#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace veltrix::nut {

// One variable as the network protocol lists it: its standard name, its
// value as text, whether it is a number, and its description.
struct NutVariable {
  std::string name;
  std::string value;
  bool numeric = true;
  std::string description;
};

// What the network side answers from: the service's last view of the UPS,
// built on the service's queue thread and then only read. `stale` while the
// service has no UPS to read (searching, or communication lost).
// Threads: built by one thread, then shared read-only (held by
// shared_ptr<const NutSnapshot>).
struct NutSnapshot {
  bool stale = true;
  std::vector<NutVariable> variables;

  const NutVariable* Find(std::string_view name) const {
    for (const NutVariable& variable : variables) {
      if (variable.name == name) return &variable;
    }
    return nullptr;
  }
};

}  // namespace veltrix::nut
