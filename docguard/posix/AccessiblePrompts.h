#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "docguard/Desktop.h"

typedef struct _AtspiAccessible AtspiAccessible;

namespace veltrix::docguard::posix {

// The controls of prompts as the accessibility bus (AT-SPI) shows them: the
// file-name field and the push buttons. Each desktop finds the prompt's
// accessible window its own way (by X11 window, by accessible frame) and
// hands it over; from there the controls are found, filled in and pressed
// the same way on X11 and on Wayland. Main thread only.
class AccessiblePrompts {
 public:
  AccessiblePrompts() = default;
  ~AccessiblePrompts();
  AccessiblePrompts(const AccessiblePrompts&) = delete;
  AccessiblePrompts& operator=(const AccessiblePrompts&) = delete;

  // Looks for the file-name field of `window`, the accessible window of
  // `popup` (null: not on the bus, or not yet), and remembers what it found
  // for the calls below. Takes a reference of its own to `window`.
  EditFieldSearch Find(WindowId popup, AtspiAccessible* window);
  bool Known(WindowId popup) const { return prompts_.count(popup) != 0; }
  void Forget(WindowId popup);

  bool SetEditText(WindowId popup, const std::string& text);
  // Not accessible when `popup` was not found before.
  PromptButtons Buttons(WindowId popup);
  bool PressButton(WindowId popup, std::size_t index);

 private:
  struct Prompt {
    AtspiAccessible* window = nullptr;
    AtspiAccessible* edit = nullptr;
    std::vector<AtspiAccessible*> buttons;  // of the last Buttons answer
  };

  std::map<WindowId, Prompt> prompts_;
};

}  // namespace veltrix::docguard::posix
