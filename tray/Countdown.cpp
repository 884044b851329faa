/*
 * Computes what the countdown dialog shows for an alert: the title and button labels are fixed at
 * construction, and the body is rebuilt after every step from the method, the optional reason and
 * the seconds left derived from the bar position.
 */
#include "tray/Countdown.h"

#include "tray/Texts.h"

namespace veltrix::kelvo::tray {

namespace {
std::string Replace(std::string text, const std::string& word, const std::string& by) {
  auto at = text.find(word);
  // Only the first occurrence of the word is replaced.
  if (at != std::string::npos) text.replace(at, word.size(), by);
  return text;
}
}  // namespace

Countdown::Countdown(const Alert& alert, const Translator& translator) : alert_(alert), translator_(translator) {
  if (alert_.delay < 0) alert_.delay = 0;
  // Two steps per second plus one: a 10-second delay gives maximum 21, so the last step shows 0
  // seconds.
  maximum_ = 2 * alert_.delay + 1;
  title_ = translator_.Translate(Texts::kWarning) + " - " + Texts::kShortSuffix;
  ok_ = translator_.Translate(Texts::kOk);
  cancel_ = translator_.Translate(Texts::kCancel);
  BuildText();
}

int Countdown::GetSecondsLeft() const {
  // Two steps make one second: with delay 10, position 3 gives 10 - 1 = 9.
  int left = alert_.delay - position_ / 2;
  return left < 0 ? 0 : left;
}

bool Countdown::Step() {
  // Position stops at maximum, so further calls keep returning false.
  if (position_ < maximum_) ++position_;
  BuildText();
  return position_ < maximum_;
}

void Countdown::BuildText() {
  const char* sentence = alert_.method == Alert::kHibernate ? Texts::kHibernateIn
                         : alert_.method == Alert::kOff     ? Texts::kOffIn
                                                            : Texts::kShutdownIn;
  std::string countdown = Replace(translator_.Translate(sentence), "xxxx", std::to_string(GetSecondsLeft()));
  if (!alert_.detailed) {
    text_ = countdown;
    return;
  }
  // Reasons 1 and 2 share one sentence; any other code adds no reason line.
  const char* reason = alert_.reason == 1 || alert_.reason == 2 ? Texts::kReasonRuntime
                       : alert_.reason == 3                     ? Texts::kReasonCommLost
                       : alert_.reason == 4                     ? Texts::kReasonSchedule
                                                                : nullptr;
  text_.clear();
  if (reason != nullptr) text_ = translator_.Translate(reason) + " ";
  text_ += countdown + "\n\n" + translator_.Translate(Texts::kClickOk) + "\n" +
           translator_.Translate(Texts::kClickCancel);
}

}  // namespace veltrix::kelvo::tray
