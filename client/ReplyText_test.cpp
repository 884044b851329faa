/*
 * Checks ReplyText against literal inputs and against a document written by pugixml. pugixml
 * writes a control character in element text as a numeric reference, so that path is covered too.
 * Each cleaned output must equal the expected text exactly.
 */
#include "client/ReplyText.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

namespace veltrix::kelvo::client {
namespace {

TEST(ReplyText, DropsControlCharactersAndKeepsTheRest) {
  // The third case is built with an explicit length of 5, because a literal holding \0 would end
  // at that byte. In the last case "&#1 " has no ';' and "&#12345678901;" has more than eight
  // digits, so neither is treated as a reference.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"<product>Smart\x01UPS</product>", "<product>SmartUPS</product>"},
      {"<product>Smart&#1;UPS&#x1f;&#X7F;&#0031;</product>", "<product>SmartUPS</product>"},
      {std::string("a\0b\x7f" "c", 5), "abc"},
      // what XML allows stays: tab, line feed, carriage return, other references, UTF-8
      {"a\tb\nc\rd &#9;&#10;&#x20;&#65;&amp;&lt; \xC3\xA4", "a\tb\nc\rd &#9;&#10;&#x20;&#65;&amp;&lt; \xC3\xA4"},
      // not references: kept as written
      {"&#;&#x;&#1 &#12345678901;", "&#;&#x;&#1 &#12345678901;"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReplyText::WithoutControlCharacters(c.in), c.out) << c.in;
}

TEST(ReplyText, AModelNameWithAControlCharacterStillGivesTheWholeReply) {
  // pugixml writes a control character as a reference, which XML 1.0 parsers refuse.
  pugi::xml_document reply;
  auto backup = reply.append_child("poll").append_child("specification").append_child("battery_backup");
  backup.append_child("product").text() = "Smart\x01UPS 1500";
  backup.append_child("rating_watt").text() = 900;
  struct Writer : pugi::xml_writer {
    std::string out;
    void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
  } writer;
  // format_raw and format_no_declaration put the output on one line with no XML declaration, so it
  // can be compared as a single string.
  reply.save(writer, "", pugi::format_raw | pugi::format_no_declaration);
  std::string cleaned = ReplyText::WithoutControlCharacters(writer.out);
  EXPECT_EQ(cleaned,
            "<poll><specification><battery_backup><product>SmartUPS 1500</product><rating_watt>900</rating_watt>"
            "</battery_backup></specification></poll>");
}

}  // namespace
}  // namespace veltrix::kelvo::client
