#pragma once

#include <string>

#include "tray/Alert.h"
#include "tray/Translator.h"

namespace veltrix::kelvo::tray {

// What the countdown dialog shows while it counts down in steps of
// kStepMilliseconds: its title, button labels, text and progress. The bar
// runs from 0 to 2 × delay + 1; each step advances it by one, and the
// dialog closes when it is full. Not thread-safe: the dialog's thread.
class Countdown {
 public:
  static constexpr int kStepMilliseconds = 500;

  Countdown(const Alert& alert, const Translator& translator);

  const Alert& GetAlert() const { return alert_; }
  const std::string& GetTitle() const { return title_; }
  const std::string& GetOkLabel() const { return ok_; }
  const std::string& GetCancelLabel() const { return cancel_; }
  const std::string& GetText() const { return text_; }
  int GetPosition() const { return position_; }
  int GetMaximum() const { return maximum_; }
  // Seconds left as the text says them.
  int GetSecondsLeft() const;
  // Advances one step and rebuilds the text; false once the bar is full
  // (the dialog then closes).
  bool Step();

 private:
  void BuildText();

  Alert alert_;
  const Translator& translator_;
  std::string title_, ok_, cancel_, text_;
  int position_ = 0;
  int maximum_ = 1;
};

}  // namespace veltrix::kelvo::tray
