#pragma once

#include <string>

namespace veltrix::kelvo::ui {

// The folder of the user's own settings files (kelvo.xml, display.xml):
// $AMBERVALE_CONFIG_DIR when set (tests), else $XDG_CONFIG_HOME/ambervale,
// else $HOME/.config/ambervale. Reads the environment on every call.
// Thread-safe as long as no thread changes the environment.
class UserFolder {
 public:
  // The folder, ending in "/"; empty when neither XDG_CONFIG_HOME nor HOME
  // gives an absolute folder.
  static std::string Get();
  // `name` inside Get(); empty when Get() is empty.
  static std::string PathOf(const std::string& name);
  // Creates the folder and its missing parents (mode 0700, as the XDG base
  // directory rules ask); true when it exists afterwards.
  static bool Ensure();
};

}  // namespace veltrix::kelvo::ui
