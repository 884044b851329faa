#pragma once

#include <string>

namespace veltrix::kelvo::daemon {

// The folders of the user the program runs as, found the XDG user-dirs way.
// Reads the environment and the user's configuration on every call; nothing
// is cached. Thread-safe as long as no thread changes the environment.
class UserFolders {
 public:
  // The user's documents folder, without a trailing "/": XDG_DOCUMENTS_DIR
  // from the environment, else the XDG_DOCUMENTS_DIR line of
  // $XDG_CONFIG_HOME/user-dirs.dirs (~/.config/user-dirs.dirs when
  // XDG_CONFIG_HOME is not set), else $HOME/Documents. Empty when none of
  // these gives an absolute folder, in particular when HOME is unknown.
  static std::string GetDocumentsFolder();

  // The XDG_DOCUMENTS_DIR value of a user-dirs.dirs text: the last
  // assignment wins, a leading "$HOME" is replaced by `home`, quotes and
  // backslash escapes are removed. Empty when there is no usable value: none
  // at all, a relative one, or one that needs an unknown home.
  static std::string ParseDocumentsDir(const std::string& user_dirs, const std::string& home);
};

}  // namespace veltrix::kelvo::daemon
