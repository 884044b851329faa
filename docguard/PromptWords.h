#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "docguard/Desktop.h"

namespace veltrix::docguard {

// The words of prompt buttons: which button keeps the user's work (save,
// save as, yes, OK, or else the default button) and which must never be
// pressed (cancel, no, close without saving, discard), in English and in
// the translations of the user's locale. Any thread; immutable once made.
class PromptWords {
 public:
  // Looks a message up in a translation domain; answers it unchanged when
  // there is no translation.
  using Translate = std::function<std::string(const char* domain, const char* message)>;

  // English only.
  PromptWords();
  // English and what `translate` gives for the labels of the toolkits and
  // editors that raise such prompts.
  explicit PromptWords(const Translate& translate);
  // The user's locale, through the installed message catalogues.
  static PromptWords ForUserLocale();

  // The button that keeps the work, or none when the prompt offers only
  // buttons that would lose it (or nothing known). Insensitive buttons are
  // chosen too: the caller waits for them.
  std::optional<std::size_t> KeepButton(const std::vector<PromptButton>& buttons) const;
  bool Refuses(const std::string& label) const;

  // A label as compared: mnemonic marks and a trailing ellipsis removed,
  // case folded.
  static std::string Normalised(const std::string& label);

 private:
  // In order of preference.
  std::vector<std::vector<std::string>> keep_;
  std::vector<std::string> refuse_;
};

}  // namespace veltrix::docguard
