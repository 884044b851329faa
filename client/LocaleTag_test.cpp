/*
 * Table test of FromPosix covering full names, names without a codeset, a modifier, a bare
 * language, the C and POSIX locales, empty text, a lowercase territory, and script-like text that
 * is no locale at all.
 */
#include "client/LocaleTag.h"

#include <gtest/gtest.h>

namespace veltrix::kelvo::client {
namespace {

TEST(LocaleTag, PosixLocaleNamesBecomeLanguageTags) {
  struct Case {
    const char* posix;
    const char* tag;
  } cases[] = {
      {"de_DE.UTF-8", "de-DE"}, {"en_GB.utf8", "en-GB"}, {"de_AT", "de-AT"},   {"sr_RS@latin", "sr-RS"},
      {"fr", "fr"},             {"C", "en-US"},         {"POSIX", "en-US"},   {"C.UTF-8", "en-US"},
      {"", "en-US"},            {"de_de", "de"},        {"x'); alert(1", "en-US"},
  };
  for (const auto& c : cases) EXPECT_EQ(LocaleTag::FromPosix(c.posix), c.tag) << c.posix;
}

}  // namespace
}  // namespace veltrix::kelvo::client
