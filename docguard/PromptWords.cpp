#include "docguard/PromptWords.h"

#include <glib.h>

#include <algorithm>

namespace veltrix::docguard {
namespace {

struct Message {
  const char* domain;
  const char* text;
};

// Keep words by preference; each group is one meaning.
const std::vector<std::vector<Message>> kKeep = {
    {{"gtk30", "_Save"}, {"mousepad", "_Save"}, {"gedit", "_Save"}},
    {{"mousepad", "Save _As"}, {"gedit", "_Save As…"}, {"gedit", "Save _As…"}},
    {{"gtk30", "_Yes"}},
    {{"gtk30", "_OK"}},
};

const std::vector<Message> kRefuse = {
    {"gtk30", "_Cancel"},          {"gtk30", "_No"},    {"mousepad", "Do_n't Save"},
    {"gedit", "Close _without Saving"}, {"gedit", "_Cancel"}, {"mousepad", "_Cancel"},
};

// English words that mark a button that loses the work, wherever they
// appear in its label ("Don't Save", "Close without saving", "Discard").
const char* const kRefuseParts[] = {"cancel", "don't", "don’t", "do not", "without", "discard", "close anyway"};

const char* const kEnglishKeep[] = {"save", "save as", "yes", "ok"};

}  // namespace

std::string PromptWords::Normalised(const std::string& label) {
  std::string plain;
  for (char c : label) {
    if (c != '_' && c != '~' && c != '&') plain.push_back(c);
  }
  for (const char* tail : {"…", "...", " "}) {
    std::string t = tail;
    while (plain.size() >= t.size() && plain.compare(plain.size() - t.size(), t.size(), t) == 0) {
      plain.erase(plain.size() - t.size());
    }
  }
  while (!plain.empty() && plain.front() == ' ') plain.erase(0, 1);
  gchar* valid = g_utf8_make_valid(plain.c_str(), static_cast<gssize>(plain.size()));
  gchar* folded = g_utf8_casefold(valid, -1);
  std::string out = folded;
  g_free(folded);
  g_free(valid);
  return out;
}

PromptWords::PromptWords() : PromptWords(Translate{}) {}

PromptWords::PromptWords(const Translate& translate) {
  for (std::size_t i = 0; i < kKeep.size(); ++i) {
    std::vector<std::string> group{kEnglishKeep[i]};
    for (const Message& m : kKeep[i]) {
      group.push_back(Normalised(m.text));
      if (translate) group.push_back(Normalised(translate(m.domain, m.text)));
    }
    keep_.push_back(group);
  }
  refuse_ = {"cancel", "no"};
  for (const Message& m : kRefuse) {
    refuse_.push_back(Normalised(m.text));
    if (translate) refuse_.push_back(Normalised(translate(m.domain, m.text)));
  }
}

PromptWords PromptWords::ForUserLocale() {
  return PromptWords([](const char* domain, const char* message) {
    return std::string(g_dgettext(domain, message));
  });
}

bool PromptWords::Refuses(const std::string& label) const {
  std::string n = Normalised(label);
  if (n.empty()) return false;
  if (std::find(refuse_.begin(), refuse_.end(), n) != refuse_.end()) return true;
  return std::any_of(std::begin(kRefuseParts), std::end(kRefuseParts),
                     [&](const char* part) { return n.find(part) != std::string::npos; });
}

std::optional<std::size_t> PromptWords::KeepButton(const std::vector<PromptButton>& buttons) const {
  for (const auto& group : keep_) {
    for (std::size_t i = 0; i < buttons.size(); ++i) {
      std::string n = Normalised(buttons[i].label);
      if (n.empty() || Refuses(buttons[i].label)) continue;
      if (std::find(group.begin(), group.end(), n) != group.end()) return i;
    }
  }
  // A save button with more words ("Save to Disk", "Save Document").
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    std::string n = Normalised(buttons[i].label);
    if (!Refuses(buttons[i].label) && n.rfind("save", 0) == 0) return i;
  }
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    if (buttons[i].is_default && !Refuses(buttons[i].label)) return i;
  }
  return std::nullopt;
}

}  // namespace veltrix::docguard
