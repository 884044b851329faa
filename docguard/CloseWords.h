#pragma once

#include <functional>
#include <optional>
#include <string>

namespace veltrix::docguard {

// The words of the controls that close a window where no window manager
// can be asked to: the title bar's close button that a toolkit draws itself,
// the menu items that close the window or end the application, and the
// button that dismisses a prompt as closing it would. In English and in the
// translations of the user's locale. Any thread; immutable once made.
class CloseWords {
 public:
  // Looks a message up in a translation domain; answers it unchanged when
  // there is no translation.
  using Translate = std::function<std::string(const char* domain, const char* message)>;

  // English only.
  CloseWords();
  explicit CloseWords(const Translate& translate);
  // The user's locale, through the installed message catalogues.
  static CloseWords ForUserLocale();

  // The close button of a title bar.
  bool IsTitleBarClose(const std::string& label) const;
  // A menu item that closes the window (0, the best) or ends the whole
  // application (higher); none for every other item ("Close Tab").
  std::optional<int> MenuItemRank(const std::string& label) const;
  // The button that dismisses a prompt without an answer.
  bool IsDismiss(const std::string& label) const;

 private:
  std::vector<std::string> title_close_;
  std::vector<std::vector<std::string>> menu_;  // by rank
  std::vector<std::string> dismiss_;
};

}  // namespace veltrix::docguard
