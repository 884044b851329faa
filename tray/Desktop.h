#pragma once

#include <string>

#include "tray/Alert.h"

namespace veltrix::kelvo::tray {

// What the tray shows on the user's desktop: the status icon with its
// tooltip and menu, notification balloons, the system sound and the
// countdown dialog. Called on the tray service's queue thread only; an
// implementation that draws on another thread hands the work over and
// returns at once. Texts arrive translated and cut to length.
class Desktop {
 public:
  enum class Picture { kNormal = 0, kWarning = 1, kOnBattery = 2 };
  enum class Balloon { kInformation, kWarning, kError };

  virtual ~Desktop() = default;
  // Makes the icon visible (shown) or removes it.
  virtual void ShowIcon(bool shown) = 0;
  virtual void SetPicture(Picture picture) = 0;
  virtual void SetTooltip(const std::string& text) = 0;
  // Replaces the balloon on screen, if any, by this one.
  virtual void ShowBalloon(Balloon kind, const std::string& title, const std::string& text) = 0;
  // Takes the balloon on screen, if any, away.
  virtual void ClearBalloon() = 0;
  // The system's information sound; a failure to play is ignored.
  virtual void PlaySound() = 0;
  // Whether the menu offers "Mute UPS alarm".
  virtual void ShowMuteEntry(bool shown) = 0;
  // Opens countdown dialog `dialog` (a number that no other dialog had).
  virtual void OpenCountdown(int dialog, const Alert& alert) = 0;
  // Closes countdown dialog `dialog` if it is still open.
  virtual void CloseCountdown(int dialog) = 0;
};

}  // namespace veltrix::kelvo::tray
