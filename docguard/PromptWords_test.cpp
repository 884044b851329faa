#include "docguard/PromptWords.h"

#include <gtest/gtest.h>

#include <map>

namespace veltrix::docguard {
namespace {

std::vector<PromptButton> Buttons(std::vector<std::string> labels, int default_index = -1) {
  std::vector<PromptButton> out;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    PromptButton b;
    b.label = labels[i];
    b.sensitive = true;
    b.is_default = static_cast<int>(i) == default_index;
    out.push_back(b);
  }
  return out;
}

// The prompts of real editors, as their buttons read on the accessibility
// bus, and the one button that keeps the work (-1: none may be pressed).
TEST(PromptWords, ChoosesTheButtonThatKeepsTheWork) {
  struct Case {
    std::vector<std::string> labels;
    int default_index;
    int keep;
  } cases[] = {
      {{"Don't Save", "Cancel", "Save"}, 2, 2},               // mousepad, a named file
      {{"Don't Save", "Cancel", "Save As"}, 2, 2},            // mousepad, untitled
      {{"Close without Saving", "Cancel", "Save As…"}, 2, 2},  // gedit, untitled
      {{"Cancel", "Save"}, 1, 1},                              // the GTK file chooser
      {{"Save", "Don't Save", "Cancel"}, 0, 0},                // LibreOffice
      {{"Cancel", "No", "Yes"}, -1, 2},
      {{"_Cancel", "_OK"}, -1, 1},
      {{"Cancel", "Close anyway"}, 1, -1},                     // only ways to lose the work
      {{"Discard Changes", "Cancel"}, 0, -1},
      {{"Cancel", "Keep Current Format"}, 1, 1},               // the default when nothing else says save
      {{"Cancel", "Save to Disk"}, -1, 1},
      {{}, -1, -1},
  };
  PromptWords words;
  for (const auto& c : cases) {
    auto keep = words.KeepButton(Buttons(c.labels, c.default_index));
    EXPECT_EQ(keep ? static_cast<int>(*keep) : -1, c.keep) << ::testing::PrintToString(c.labels);
  }
}

// The same prompts in the user's language, through the translations of the
// toolkit and the editors.
TEST(PromptWords, ReadsTheTranslationsOfTheUsersLocale) {
  std::map<std::string, std::string> german = {
      {"_Save", "_Speichern"},       {"_Cancel", "_Abbrechen"},  {"_Yes", "_Ja"},
      {"_No", "_Nein"},              {"Do_n't Save", "_Nicht speichern"},
      {"Close _without Saving", "Schließen _ohne zu speichern"}, {"_Save As…", "Speichern _unter …"},
  };
  PromptWords words([&](const char*, const char* message) {
    auto it = german.find(message);
    return it != german.end() ? it->second : std::string(message);
  });
  struct Case {
    std::vector<std::string> labels;
    int keep;
  } cases[] = {
      {{"Nicht speichern", "Abbrechen", "Speichern"}, 2},
      {{"Schließen ohne zu speichern", "Abbrechen", "Speichern unter …"}, 2},
      {{"Abbrechen", "Nein", "Ja"}, 2},
      {{"Nicht speichern", "Abbrechen"}, -1},
  };
  for (const auto& c : cases) {
    auto keep = words.KeepButton(Buttons(c.labels));
    EXPECT_EQ(keep ? static_cast<int>(*keep) : -1, c.keep) << ::testing::PrintToString(c.labels);
  }
  EXPECT_TRUE(words.Refuses("_Nicht speichern"));
  EXPECT_FALSE(PromptWords().KeepButton(Buttons({"Nicht speichern", "Abbrechen", "Speichern"})));
}

}  // namespace
}  // namespace veltrix::docguard
