#include "docguard/CloseWords.h"

#include <glib.h>

#include <algorithm>

#include "docguard/PromptWords.h"

namespace veltrix::docguard {
namespace {

struct Message {
  const char* domain;
  const char* text;
};

// The title bar GTK draws on Wayland names its close button so.
const std::vector<Message> kTitleClose = {{"gtk30", "Close"}};

// Menu items by rank: close this window; close the document; end the
// application.
const std::vector<std::vector<Message>> kMenu = {
    {{"mousepad", "Close _Window"}, {"gtk30", "Close Window"}},
    {{"gtk30", "_Close"}, {"gedit", "_Close"}},
    {{"gtk30", "_Quit"}, {"mousepad", "_Quit"}, {"gedit", "_Quit"}},
    {{"gtk30", "E_xit"}},
};
const char* const kEnglishMenu[] = {"close window", "close", "quit", "exit"};

const std::vector<Message> kDismiss = {{"gtk30", "_Cancel"}, {"mousepad", "_Cancel"}, {"gedit", "_Cancel"}};

void Add(std::vector<std::string>& words, const Message& m, const CloseWords::Translate& translate) {
  words.push_back(PromptWords::Normalised(m.text));
  if (translate) words.push_back(PromptWords::Normalised(translate(m.domain, m.text)));
}

bool Contains(const std::vector<std::string>& words, const std::string& label) {
  std::string n = PromptWords::Normalised(label);
  return !n.empty() && std::find(words.begin(), words.end(), n) != words.end();
}

}  // namespace

CloseWords::CloseWords() : CloseWords(Translate{}) {}

CloseWords::CloseWords(const Translate& translate) {
  title_close_ = {"close"};
  for (const Message& m : kTitleClose) Add(title_close_, m, translate);
  for (std::size_t i = 0; i < kMenu.size(); ++i) {
    std::vector<std::string> group{kEnglishMenu[i]};
    for (const Message& m : kMenu[i]) Add(group, m, translate);
    menu_.push_back(group);
  }
  dismiss_ = {"cancel"};
  for (const Message& m : kDismiss) Add(dismiss_, m, translate);
}

CloseWords CloseWords::ForUserLocale() {
  return CloseWords([](const char* domain, const char* message) { return std::string(g_dgettext(domain, message)); });
}

bool CloseWords::IsTitleBarClose(const std::string& label) const { return Contains(title_close_, label); }

std::optional<int> CloseWords::MenuItemRank(const std::string& label) const {
  for (std::size_t i = 0; i < menu_.size(); ++i) {
    if (Contains(menu_[i], label)) return static_cast<int>(i);
  }
  return std::nullopt;
}

bool CloseWords::IsDismiss(const std::string& label) const { return Contains(dismiss_, label); }

}  // namespace veltrix::docguard
