#pragma once

#include <string>

#include "utility/Event.h"

namespace veltrix::kelvo::tray {

// An event of the tray service that carries one number: the start event,
// a menu command, a countdown dialog's cancel or close, the
// session manager's end of the session.
class TrayEvent : public utility::Event {
 public:
  static constexpr char kAppInit[] = "AppInitEvent";
  static constexpr char kMenuCommand[] = "MenuCommandEvent";
  static constexpr char kCountdownCancelled[] = "CountdownCancelledEvent";
  static constexpr char kCountdownClosed[] = "CountdownClosedEvent";
  static constexpr char kSessionEnded[] = "SessionEndedEvent";

  explicit TrayEvent(std::string name, int value = 0) : Event(std::move(name)), value_(value) {}
  int GetValue() const { return value_; }

 private:
  int value_;
};

}  // namespace veltrix::kelvo::tray
