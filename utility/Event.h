#pragma once

#include <string>
#include <utility>

namespace veltrix::utility {

// Base of everything posted to an EventQueue. The name is the dispatch key.
// Events are values: every concrete event is copyable, and posting hands the
// queue a heap copy of the concrete type (EventQueueAdaptor::PostEvent).
// Subclasses that keep their base's name reach the same handler, which tells
// them apart by a field.
class Event {
 public:
  explicit Event(std::string name) : name_(std::move(name)) {}
  virtual ~Event() = default;
  Event(const Event&) = default;
  Event& operator=(const Event&) = default;

  const std::string& GetName() const { return name_; }

 private:
  std::string name_;
};

}  // namespace veltrix::utility
