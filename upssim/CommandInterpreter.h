#pragma once

#include <string>

#include "upssim/DeviceFault.h"
#include "upssim/ReplayDevice.h"
#include "upssim/UpsModel.h"

namespace veltrix::upssim {

// Turns one control line ("ac off", "load 70", "test fail", ...) into a
// change of the model, or of the replayed reports when there is no model.
// Commands that concern the device's connection (unplug, replug, quit) and
// "status" are recognised and handed back to the caller as an action.
// One thread (the simulator's).
class CommandInterpreter {
 public:
  // kFault: "fault MODE", how the device is to misbehave (DeviceFault).
  // kBadInput: "bad-input N", send N input packets longer than any report.
  enum class Action { kNone, kStatus, kUnplug, kReplug, kQuit, kFault, kBadInput };
  struct Result {
    bool ok = true;
    std::string text;  // the error when !ok; otherwise a line to show, or empty
    Action action = Action::kNone;
    DeviceFault::Mode fault = DeviceFault::Mode::kNone;  // with kFault
    int count = 0;                                       // with kBadInput
  };

  // Either may be null; commands for an absent part are refused.
  CommandInterpreter(UpsModel* model, ReplayDevice* replay) : model_(model), replay_(replay) {}

  Result Execute(const std::string& line);
  static std::string Help();

 private:
  UpsModel* model_;
  ReplayDevice* replay_;
};

}  // namespace veltrix::upssim
