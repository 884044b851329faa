#pragma once

#include <canberra.h>

namespace veltrix::kelvo::tray::posix {

// The desktop's information sound ("dialog-information" of the sound
// theme) through libcanberra, played without waiting. A failure (no sound
// device, no such sound) is ignored: the result cannot tell them apart.
// The desktop's thread only.
class SoundPlayer {
 public:
  SoundPlayer();
  ~SoundPlayer();
  SoundPlayer(const SoundPlayer&) = delete;
  SoundPlayer& operator=(const SoundPlayer&) = delete;

  // Returns libcanberra's result (0 when it plays), for traces only.
  int Play();

 private:
  ca_context* context_ = nullptr;
};

}  // namespace veltrix::kelvo::tray::posix
