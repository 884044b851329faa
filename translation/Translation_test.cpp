/*
 * Checks that parsing keeps the first of duplicate pairs, skips entries without "to" and preserves
 * whitespace. It also checks that placeholders are replaced in both translated and untranslated
 * text, and that a failed parse or load leaves the translation empty.
 */
#include "translation/Translation.h"

#include <gtest/gtest.h>

namespace veltrix::kelvo::ui {
namespace {

TEST(Translation, FirstPairWinsAndPlaceholdersAreReplaced) {
  Translation t;
  ASSERT_TRUE(t.Parse(
      "<translate>"
      "<text><from>Close</from><to>Schließen</to></text>"
      "<text><from>Close</from><to>Zumachen</to></text>"
      "<text><from>About application_short_name</from><to>Über application_full_name</to></text>"
      "<text><from>no translation</from></text>"
      "<text><from>Runtime:  </from><to>Laufzeit:  </to></text>"
      "</translate>"));
  EXPECT_EQ(t.Translate("Close"), "Schließen");
  EXPECT_EQ(t.Translate("About application_short_name"), "Über Ambervale Personal Edition");
  EXPECT_EQ(t.Translate("no translation"), "no translation");  // the pair without "to" was skipped
  EXPECT_EQ(t.Translate("Runtime:  "), "Laufzeit:  ");         // whitespace kept
  EXPECT_EQ(t.Translate("application_short_name Help"), "Ambervale Help");
  // Five entries minus the one without "to" give four pairs; the duplicate "Close" is still
  // stored.
  EXPECT_EQ(t.Pairs().size(), 4u);
}

TEST(Translation, DamagedFileAddsNothing) {
  Translation t;
  // The missing closing tag fails the whole parse, so even the complete first pair is not added.
  EXPECT_FALSE(t.Parse("<translate><text><from>a</from><to>b</to></text>"));
  EXPECT_FALSE(t.Load("/nonexistent/kelvo.language.german.xml"));
  EXPECT_TRUE(t.Empty());
  EXPECT_EQ(t.Translate("a"), "a");
}

}  // namespace
}  // namespace veltrix::kelvo::ui
