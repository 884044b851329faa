/*
 * Holds one libcanberra context for the object's lifetime; when creation fails the context stays
 * null, and Play returns CA_ERROR_STATE without calling into the library.
 */
#include "tray/posix/SoundPlayer.h"

namespace veltrix::kelvo::tray::posix {

SoundPlayer::SoundPlayer() {
  if (ca_context_create(&context_) != CA_SUCCESS) context_ = nullptr;
}

SoundPlayer::~SoundPlayer() {
  if (context_ != nullptr) ca_context_destroy(context_);
}

int SoundPlayer::Play() {
  if (context_ == nullptr) return CA_ERROR_STATE;
  return ca_context_play(context_, 0, CA_PROP_EVENT_ID, "dialog-information", CA_PROP_EVENT_DESCRIPTION,
                         "UPS notification", nullptr);
}

}  // namespace veltrix::kelvo::tray::posix
